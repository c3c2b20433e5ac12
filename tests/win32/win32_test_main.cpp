// Runs the suites on the GUI thread of a started Windows host.
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/win32/Win32Application.h"
#include "framework/win32/Win32Host.h"
#include "tests/win32/Win32TestHost.h"

namespace kr7314 {

namespace {
Win32Host* g_host = nullptr;
}

// Valid only while RUN_ALL_TESTS runs inside the callback in main; outside it the pointer is null.
Win32Host& TestWin32Host() { return *g_host; }

}  // namespace kr7314

using namespace kr7314;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing runs no test body, so it is answered without starting the host.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const auto result = RunWin32Application(L"kr7314", [](Win32Host& host) {
    g_host = &host;
    const int rc = RUN_ALL_TESTS();
    g_host = nullptr;
    return rc;
  });
  // Empty means no exit code came back; failed tests still give a value, returned below.
  if (!result) {
    std::fprintf(stderr, "the window system cannot be used\n");
    return 1;
  }
  return *result;
}
