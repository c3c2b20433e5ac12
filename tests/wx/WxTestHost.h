#pragma once
class WxHost;
// The host of the running wx application; valid while the tests run.
WxHost& TestWxHost();
