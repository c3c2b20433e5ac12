#pragma once

namespace kr7314 {
class WxHost;
// The host of the running wx application; valid while the tests run.
WxHost& TestWxHost();

}  // namespace kr7314
