# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files are staged and
# stripped, before they are packed: signs the staged client with the
# publisher's key, so the installed client carries a valid signature and
# accepts a newer client under that key. Signing after stripping is what
# keeps the signature valid: stripping would cut the trailer off again.
# scripts/package names the key and the tool (cpack -D KR7314_PACKAGE_KEY=...
# -D KR7314_PACKAGE_SIGN_TOOL=...); without a key nothing is signed.
if(NOT KR7314_PACKAGE_KEY)
  return()
endif()
if(NOT EXISTS "${KR7314_PACKAGE_SIGN_TOOL}")
  message(FATAL_ERROR "no kr7314-sign at '${KR7314_PACKAGE_SIGN_TOOL}' to sign the packaged client with")
endif()
# The client component's staged program, as the package installs it.
set(client "${CPACK_TEMPORARY_DIRECTORY}/client${CPACK_PACKAGING_INSTALL_PREFIX}/bin/kr7314")
if(NOT EXISTS "${client}")
  message(FATAL_ERROR "no staged client at ${client} to sign")
endif()
execute_process(COMMAND "${KR7314_PACKAGE_SIGN_TOOL}" sign "${client}" --key "${KR7314_PACKAGE_KEY}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kr7314-sign could not sign the packaged client ${client}")
endif()
execute_process(COMMAND "${KR7314_PACKAGE_SIGN_TOOL}" verify "${client}" --key "${KR7314_PACKAGE_KEY}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the signed packaged client ${client} does not verify")
endif()
