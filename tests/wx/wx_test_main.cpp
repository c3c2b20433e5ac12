// Runs the wx suites on the GUI thread of a started wx application.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "framework/wx/WxApplication.h"
#include "framework/wx/WxHost.h"
#include "framework/wx/WxTesting.h"
#include "tests/wx/WxTestHost.h"

namespace kr7314 {

namespace {
WxHost* g_host = nullptr;
}

WxHost& TestWxHost() { return *g_host; }

}  // namespace kr7314

using namespace kr7314;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // GTK's file chooser keeps settings; without a session bus they go nowhere.
  ::setenv("GSETTINGS_BACKEND", "memory", 0);
  const auto result = RunWxApplication(argv[0], L"kr7314", [](WxHost& host) {
    g_host = &host;
    WatchModalDialogs();
    const int rc = RUN_ALL_TESTS();
    g_host = nullptr;
    return rc;
  });
  if (!result) {
    std::fprintf(stderr, "cannot open a display: run under xvfb-run -a\n");
    return 1;
  }
  return *result;
}
