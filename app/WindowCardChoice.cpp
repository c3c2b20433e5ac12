/*
 * Decides which folder the window's update may work on. Accepted tests a folder and Choose brings
 * in a new one; both go through Ask, which judges the folder, shows refusals and puts the
 * question, but leaves remembering the answer to its callers. Confirmed paths are kept in
 * m_confirmed, where a later Accepted finds them by plain comparison.
 */
#include "app/WindowCardChoice.h"

#include <algorithm>
#include <system_error>

#include "app/CardFolder.h"
#include "base/Bilingual.h"
#include "base/Text.h"
#include "framework/UiHost.h"

namespace kr7314 {

namespace {

constexpr Bilingual kChooseCardTitle{L"Choose the unit's SD card", L"本体の SD カードを選択してください"};
constexpr Bilingual kCannotEnter{L"the folder cannot be opened", L"フォルダーを開けません"};

}  // namespace

std::filesystem::path WorkingFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : folder;
}

WindowCardChoice::Answer WindowCardChoice::Ask(const std::filesystem::path& folder, bool named) {
  const CardJudgement judgement = JudgeCardFolder(folder, ThisProgramsSurroundings(), named);
  switch (judgement.verdict) {
    case CardVerdict::Card:
      return Answer::Card;
    case CardVerdict::Never:
      ShowMessage(m_host, CardRefusal(m_host.Texts(), folder, judgement));
      return Answer::Refused;
    case CardVerdict::Ask:
      break;
  }
  if (ShowMessage(m_host, CardQuestion(m_host.Texts(), folder), MbIcon::Question, MbButtons::YesNo) != IDYES)
    return Answer::Declined;
  return Answer::Confirmed;
}

bool WindowCardChoice::Accepted(const std::filesystem::path& folder) {
  if (std::find(m_confirmed.begin(), m_confirmed.end(), folder) != m_confirmed.end()) return true;
  const Answer answer = Ask(folder, m_namedByUser);
  // Only a Yes is remembered: a folder judged a card is judged again on the next call, and a
  // declined one is asked about again.
  if (answer == Answer::Confirmed) m_confirmed.push_back(folder);
  return answer == Answer::Card || answer == Answer::Confirmed;
}

std::optional<std::filesystem::path> WindowCardChoice::Choose(const std::filesystem::path& current) {
  FolderRequest request;
  request.title = In(m_host.Texts(), kChooseCardTitle);
  request.initialFolder = text::PathToWide(current);
  const std::optional<std::wstring> chosen = m_host.FolderDialog(request);
  if (!chosen) return std::nullopt;
  const std::filesystem::path folder = text::PathFromWide(*chosen);
  // The command line named the folder the program started in, not this one.
  m_namedByUser = false;
  const Answer answer = Ask(folder, true);
  // The process changes folder only after this test, so a refusal leaves the old working folder in
  // place.
  if (answer != Answer::Card && answer != Answer::Confirmed) return std::nullopt;
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) {
    ShowMessage(m_host, CardRefusal(m_host.Texts(), folder, {CardVerdict::Never, kCannotEnter}));
    return std::nullopt;
  }
  // Read back instead of reusing the chosen path, because the system may spell it differently and
  // Accepted compares paths as written.
  std::filesystem::path entered = WorkingFolder();
  if (answer == Answer::Confirmed) m_confirmed.push_back(entered);
  return entered;
}

}  // namespace kr7314
