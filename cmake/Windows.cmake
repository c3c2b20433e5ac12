# The Windows build: so far the portable base layer and the framework core
# with their tests, run under wine. The rest follows as platform/win32 and
# framework/win32 come.
find_package(Threads REQUIRED)

add_subdirectory(base)

add_library(kr7314_framework_core STATIC
  framework/Dialog.cpp
  framework/DataExchange.cpp
  framework/UiHost.cpp
  framework/RtfReader.cpp)
target_link_libraries(kr7314_framework_core PUBLIC kr7314_base Threads::Threads)
kr7314_layer_includes(kr7314_framework_core framework)

if(KR7314_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's source, built for Windows with the rest.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  add_executable(kr7314_tests_base_win
    tests/framework/text_test.cpp
    tests/framework/rtf_reader_test.cpp
    tests/app/message_catalogue_test.cpp)
  target_link_libraries(kr7314_tests_base_win PRIVATE kr7314_framework_core GTest::gtest GTest::gtest_main)
  gtest_discover_tests(kr7314_tests_base_win DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
endif()
