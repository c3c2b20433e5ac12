# Makes a throwaway key in DIR with the signing tool SIGN: the private key
# (ROLE.pem, 0600) for the test to sign with, and the headers that build its
# public half into the test's clients as the key of ROLE ("publisher", the
# default, or "service"; the other key stays empty). Never committed.
if(NOT DEFINED ROLE)
  set(ROLE publisher)
endif()
if(NOT ROLE STREQUAL "publisher" AND NOT ROLE STREQUAL "service")
  message(FATAL_ERROR "ROLE must be publisher or service")
endif()
file(MAKE_DIRECTORY "${DIR}")
file(REMOVE "${DIR}/${ROLE}.pem")
execute_process(COMMAND "${SIGN}" keygen "${DIR}/${ROLE}.pem"
  OUTPUT_VARIABLE hex RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT hex MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "kr7314-sign keygen failed: ${rc}")
endif()
set(publisher "")
set(service "")
set(${ROLE} "${hex}")
file(WRITE "${DIR}/kr7314_publisher_key.h" "#define KR7314_PUBLISHER_KEY \"${publisher}\"\n")
file(WRITE "${DIR}/kr7314_service_key.h" "#define KR7314_SERVICE_KEY \"${service}\"\n")
