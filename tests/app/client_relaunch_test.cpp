#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// new_kr7314 stands in for the downloaded client: it records its arguments.
class ClientRelaunchTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    WriteFile(card / "new_kr7314", "#!/bin/sh\nprintf '%s\\n' \"$@\" > started.tmp && mv started.tmp started\n");
    fs::permissions(card / "new_kr7314", fs::perms::owner_all);
  }
  // Opens the main window and posts WM_WORKER_EXIT with `wParam` to it.
  void Exit(std::uintptr_t wParam) {
    host.ScriptDialog(102, [&](TestDialogWindow& w) {
      w.Dialog().PostMessage(WM_WORKER_EXIT, wParam, 0);
      ASSERT_TRUE(w.PumpUntilEnded(5s));
      EXPECT_EQ(w.Result(), 0);
    });
    CHalvexApp app(host, {});
    EXPECT_FALSE(app.InitInstance());
  }
  bool WaitForStart(std::chrono::milliseconds limit) const {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (fs::exists(card / "started")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return fs::exists(card / "started");
  }
};

TEST_F(ClientRelaunchTest, ExitWithOneStartsTheNewClientWithTheSwitch) {
  const auto start = std::chrono::steady_clock::now();
  Exit(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  ASSERT_TRUE(WaitForStart(5s));
  EXPECT_EQ(ReadFile(card / "started"), "/e\n");
}

TEST_F(ClientRelaunchTest, ExitWithZeroOnlyCloses) {
  Exit(0);
  EXPECT_FALSE(WaitForStart(500ms));
}

}  // namespace

}  // namespace kr7314
