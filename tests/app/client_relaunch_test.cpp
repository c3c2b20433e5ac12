#include <gtest/gtest.h>

#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/ClientFiles.h"
#include "tests/support/ArgumentRecorder.h"
#include "tests/support/CardFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The argument recorder stands in for the downloaded client.
class ClientRelaunchTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    newClient = card / ClientFileName(ClientFile::New);
    InstallArgumentRecorder(newClient);
  }
  // Opens the main window (of a batch run when `batch`) and posts
  // WM_WORKER_EXIT with `wParam` to it.
  void Exit(std::uintptr_t wParam, bool batch = false) {
    host.ScriptDialog(102, [&](TestDialogWindow& w) {
      static_cast<CHalvexDlg&>(w.Dialog()).m_batch = batch;
      w.Dialog().PostMessage(WM_WORKER_EXIT, wParam, 0);
      ASSERT_TRUE(w.PumpUntilEnded(5s));
      EXPECT_EQ(w.Result(), 0);
    });
    CHalvexApp app(host, {});
    EXPECT_FALSE(app.InitInstance());
  }
  fs::path newClient;
};

TEST_F(ClientRelaunchTest, ExitWithOneStartsTheNewClientWithTheSwitch) {
  const auto start = std::chrono::steady_clock::now();
  Exit(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 5s), "/e\n");
}

// The new client of a batch run is a batch run too: it asks nothing and
// closes by itself.
TEST_F(ClientRelaunchTest, BatchRunPassesTheBatchSwitchOn) {
  Exit(1, true);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 5s), "/e\n/b\n");
}

TEST_F(ClientRelaunchTest, ExitWithZeroOnlyCloses) {
  Exit(0);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 500ms), std::nullopt);
}

}  // namespace

}  // namespace kr7314
