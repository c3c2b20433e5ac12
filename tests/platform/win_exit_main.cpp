// The Windows platform suite's main. Under wine, a process that had WinHTTP
// run a proxy configuration script can hang in its exit (the script engine's
// helper threads); the suite's result is known and written by then, so the
// process ends at once instead of running the libraries' exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
