# Makes the client package of this source as client VERSION, the way
# scripts/package makes it (cpack, the staged client signed with the
# publisher key KEY by the signing tool SIGN), in its own build folder BUILD
# configured with the test build's compiler and flags; copies it to OUT.
# Only the client is built: the package of the service is not made.
#   cmake -DSOURCE= -DBUILD= -DVERSION= -DKEY= -DSIGN= -DOUT= -DGENERATOR= -DCPACK=
#         -DCXX= -DBUILD_TYPE= -DCXX_FLAGS= -DCONFIG_FLAGS= -DLINKER_FLAGS= -DWERROR=
#         -P make_test_package.cmake
foreach(name SOURCE BUILD VERSION KEY SIGN OUT GENERATOR CXX CPACK)
  if(NOT ${name})
    message(FATAL_ERROR "make_test_package.cmake needs -D${name}=")
  endif()
endforeach()
execute_process(COMMAND "${SIGN}" public "${KEY}" OUTPUT_VARIABLE public_key
  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kr7314-sign public ${KEY} failed")
endif()

string(TOUPPER "${BUILD_TYPE}" build_type_upper)
# Configured again on every build: a new throwaway key or changed flags
# reach the package; an unchanged cache costs a second.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS_${build_type_upper}=${CONFIG_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DKR7314_WERROR=${WERROR}"
    -DKR7314_BUILD_TESTS=OFF "-DKR7314_CLIENT_VERSION=${VERSION}" "-DKR7314_PUBLISHER_KEY=${public_key}"
    # cpack's install step then builds nothing beyond the client.
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the client ${VERSION} package build in ${BUILD} failed")
endif()
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND nproc OUTPUT_VARIABLE nproc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(rc EQUAL 0 AND nproc MATCHES "^[1-9][0-9]*$")
  set(jobs ${nproc})
endif()
# A make of its own with its own jobs, not a part of the outer make's.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
    "${CMAKE_COMMAND}" --build "${BUILD}" --target kr7314 -j ${jobs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the client ${VERSION} for its package failed")
endif()

# A package newer than the client it holds, the key and the package's
# settings is kept.
set(client "${BUILD}/app/kr7314")
if(EXISTS "${OUT}" AND "${OUT}" IS_NEWER_THAN "${client}" AND "${OUT}" IS_NEWER_THAN "${KEY}"
   AND "${OUT}" IS_NEWER_THAN "${BUILD}/CPackConfig.cmake")
  return()
endif()
set(packages "${BUILD}/packages")
file(REMOVE_RECURSE "${packages}")
execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -G DEB -B "${packages}"
    -D CPACK_COMPONENTS_ALL=client -D "KR7314_PACKAGE_KEY=${KEY}" -D "KR7314_PACKAGE_SIGN_TOOL=${SIGN}"
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
file(GLOB made "${packages}/kr7314_*.deb")
list(LENGTH made count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no client ${VERSION} package:\n${log}")
endif()
file(COPY_FILE "${made}" "${OUT}")
