#pragma once

namespace kr7314 {
// libcurl's library-wide initialisation, done once per process.
//
// curl_global_init is not thread-safe and libcurl counts its calls, so pairing
// it with every session would make session creation a cross-thread hazard.
// Instead it runs exactly once (the program calls this first thing in main;
// every session calls it too, which is a no-op after the first time) and is
// never undone: the library stays initialised for the life of the process and
// the operating system reclaims it at exit.

void CurlGlobalInit();

}  // namespace kr7314
