#pragma once
// The main window's choice of the folder an update works on: a folder that
// looks like the unit's card is taken; one that does not is asked about once
// (a Yes is kept for the window's life); the folders that are never a card
// (CardFolder.h) never are. When the working folder is not taken, the user may choose
// another in the folder chooser, which then becomes the working folder.
#include <filesystem>
#include <optional>
#include <vector>

namespace kr7314 {

class IUiHost;

// The program's working folder: the card it works on.
std::filesystem::path WorkingFolder();

class WindowCardChoice {
 public:
  explicit WindowCardChoice(IUiHost& host) : m_host(host) {}

  // The command line named the folder the program started in (--card): that
  // counts as the user's confirmation for it.
  void StartFolderNamedByUser(bool named) { m_namedByUser = named; }

  // Whether the update may work on `folder`; a refusal is shown with its reason.
  bool Accepted(const std::filesystem::path& folder);

  // Lets the user choose the card: choosing is naming, so a chosen folder is
  // taken unless it is never a card; it becomes the working folder and is
  // given back as it was entered; nothing when the user cancelled or the
  // folder was refused or cannot be entered (shown why).
  std::optional<std::filesystem::path> Choose(const std::filesystem::path& current);

 private:
  enum class Answer { Card, Confirmed, Refused, Declined };
  // Judges `folder`: a refusal is shown, a folder that does not look like a
  // card and was not named is asked about. Records nothing.
  Answer Ask(const std::filesystem::path& folder, bool named);

  IUiHost& m_host;
  bool m_namedByUser = false;
  std::vector<std::filesystem::path> m_confirmed;  // folders the user said were the card
};

}  // namespace kr7314
