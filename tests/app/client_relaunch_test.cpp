#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/Application.h"
#include "app/KeptClientNotStarted.h"
#include "app/MainWindow.h"
#include "base/Text.h"
#include "platform/ClientFiles.h"
#include "platform/SystemErrors.h"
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
  // Opens the main window (of a batch run when `batch`; of an installed
  // program with `keptClients`) and posts WM_WORKER_EXIT with `wParam` to it.
  void Exit(std::uintptr_t wParam, bool batch = false, std::optional<fs::path> keptClients = std::nullopt) {
    host.ScriptDialog(102, [&](TestDialogWindow& w) {
      static_cast<CHalvexDlg&>(w.Dialog()).m_batch = batch;
      w.Dialog().PostMessage(WM_WORKER_EXIT, wParam, 0);
      ASSERT_TRUE(w.PumpUntilEnded(5s));
      EXPECT_EQ(w.Result(), 0);
    });
    CHalvexApp app(host, {});
    app.SetKeptClients(std::move(keptClients));
    EXPECT_FALSE(app.InitInstance());
  }
  fs::path newClient;
};

TEST_F(ClientRelaunchTest, ExitWithOneStartsTheNewClientWithTheSwitch) {
  Exit(1);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 5s), "/e\n");
}

// The new client of a batch run is a batch run too: it asks nothing and
// closes by itself.
TEST_F(ClientRelaunchTest, BatchRunPassesTheBatchSwitchOn) {
  Exit(1, true);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 5s), "/e\n/b\n");
}

// An installed program whose kept client no longer passes its check when it
// is to take over: the window says so before it closes, and starts nothing.
TEST_F(ClientRelaunchTest, AKeptClientThatCannotStartIsTold) {
  const fs::path kept = card.parent_path() / "kept-clients";
  fs::create_directories(kept);
  Exit(1, false, kept);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"The new version of kr7314 could not be started (no kept copy "
                                                  L"passes its check any more). The card was not updated."});
  EXPECT_EQ(WaitForRecordedArguments(newClient, 500ms), std::nullopt);
  // The system refused the file: its reason after the file's name.
  const KeptClientFailure refused{kept / "kr7314-307", std::make_error_code(std::errc::permission_denied), true};
  const std::wstring file = text::PathToWide(kept / "kr7314-307");
  EXPECT_EQ(KeptClientNotStartedText(Catalogue(kLangJapanese), refused),
            L"kr7314 の新しいバージョンを起動できませんでした (" + file + L": " + SystemErrorText(refused.error) +
                L")。カードは更新されていません。このファイルは削除しました。次回の実行で再びダウンロードします。");
}

TEST_F(ClientRelaunchTest, ExitWithZeroOnlyCloses) {
  Exit(0);
  EXPECT_EQ(WaitForRecordedArguments(newClient, 500ms), std::nullopt);
}

}  // namespace

}  // namespace kr7314
