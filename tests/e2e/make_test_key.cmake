# Makes a throwaway publisher key in DIR with the signing tool SIGN: the
# private key (publisher.pem, 0600) for the test to sign with, and a header
# that builds its public half into the test's clients. Never committed.
file(MAKE_DIRECTORY "${DIR}")
file(REMOVE "${DIR}/publisher.pem")
execute_process(COMMAND "${SIGN}" keygen "${DIR}/publisher.pem"
  OUTPUT_VARIABLE hex RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "kr7314-sign keygen failed: ${rc}")
endif()
file(WRITE "${DIR}/kr7314_publisher_key.h" "#define KR7314_PUBLISHER_KEY \"${hex}\"\n")
