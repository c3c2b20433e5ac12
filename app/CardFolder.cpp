/*
 * Decides whether a folder may serve as the card and words the question or refusal that follows.
 * JudgeCardFolder resolves the path, then tries every refusal before it looks for signs of a card,
 * so neither a ver.dat nor the user's own naming can override one. Its judgement carries an
 * untranslated reason and perhaps a system error, which CardRefusal turns into one line. Nothing
 * here writes to the folder.
 */
#include "app/CardFolder.h"

#include <system_error>

#include "base/Text.h"
#include "platform/SystemErrors.h"

namespace kr7314 {

namespace {

constexpr Bilingual kNotAFolder{L"it is not a folder", L"フォルダーではありません"};
constexpr Bilingual kUnreadable{L"it cannot be read: %s", L"読み取れません: %s"};
constexpr Bilingual kHomeFolder{L"it is your home folder, not a card", L"ホームフォルダーはカードとして使えません"};
constexpr Bilingual kRootFolder{L"it is the root of a file system, not a card",
                                L"ファイルシステムのルートはカードとして使えません"};
constexpr Bilingual kSystemDrive{L"it is the drive Windows runs from, not a card",
                                 L"Windows が動作しているドライブはカードとして使えません"};
constexpr Bilingual kSystemFolder{L"it is the Windows folder, not a card",
                                  L"Windows フォルダーはカードとして使えません"};
constexpr Bilingual kQuestion{L"Use %s as the unit's SD card?", L"%s を本体の SD カードとして使いますか?"};
constexpr Bilingual kRefusal{L"cannot use %s as the card: %s", L"%s をカードとして使えません: %s"};

// The folder as the system resolves it; the path made absolute when it cannot.
std::filesystem::path Resolved(const std::filesystem::path& folder) {
  // canonical() follows links but needs an existing path, so a missing folder falls through to
  // absolute(). Normalising that turns /a/b/../c into /a/c.
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder, ec);
  if (!ec) return canonical;
  auto absolute = std::filesystem::absolute(folder, ec);
  return ec ? folder : absolute.lexically_normal();
}

// This overload gives false on an error instead of throwing, so an entry that cannot be examined
// counts as absent, as does a folder of that name.
bool Holds(const std::filesystem::path& folder, const char* name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / name, ec);
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // equivalent() fails when either is missing; then compare what they resolve to.
  return Resolved(a) == Resolved(b);
}

const Bilingual& ReasonFor(ReservedFolderKind kind) {
  switch (kind) {
    case ReservedFolderKind::FileSystemRoot:
      return kRootFolder;
    case ReservedFolderKind::Home:
      return kHomeFolder;
    case ReservedFolderKind::SystemDrive:
      return kSystemDrive;
    case ReservedFolderKind::SystemFolder:
      // Leaves the switch for the shared return below, which also gives every path through the
      // function a result.
      break;
  }
  return kSystemFolder;
}

}  // namespace

CardSurroundings ThisProgramsSurroundings() { return {FoldersNeverCards(), ProgramCardFolder()}; }

CardJudgement JudgeCardFolder(const std::filesystem::path& folder, const CardSurroundings& surroundings,
                              bool namedByUser) {
  std::error_code ec;
  const std::filesystem::path resolved = Resolved(folder);
  // Missing is not a folder; anything else the system cannot tell is its own error.
  const std::filesystem::file_status status = std::filesystem::status(resolved, ec);
  if (ec && status.type() != std::filesystem::file_type::not_found) return {CardVerdict::Never, kUnreadable, ec};
  if (!std::filesystem::is_directory(status)) return {CardVerdict::Never, kNotAFolder};
  for (const ReservedFolder& reserved : surroundings.reserved)
    if (SameFolder(resolved, reserved.path)) return {CardVerdict::Never, ReasonFor(reserved.kind)};
  // Its files are compared and its logs read: a folder that cannot be listed is no card to work on.
  if (std::filesystem::directory_iterator(resolved, ec); ec) return {CardVerdict::Never, kUnreadable, ec};
  // Without a known program card the left side is false and the optional is not dereferenced.
  const bool holdsProgram = surroundings.programCard && SameFolder(resolved, *surroundings.programCard);
  if (Holds(resolved, "ver.dat") || Holds(resolved, "pass.ini") || holdsProgram || namedByUser)
    return {CardVerdict::Card, {L"", L""}};
  return {CardVerdict::Ask, {L"", L""}};
}

std::wstring CardQuestion(const Catalogue& texts, const std::filesystem::path& folder) {
  // Shown resolved, so that "." appears in the question as the folder's full path.
  const std::wstring path = text::PathToWide(Resolved(folder));
  return text::Format(In(texts, kQuestion), {std::wstring_view(path)});
}

std::wstring CardRefusal(const Catalogue& texts, const std::filesystem::path& folder, const CardJudgement& judgement) {
  const std::wstring path = text::PathToWide(Resolved(folder));
  std::wstring reason = In(texts, judgement.reason);
  // Of the reasons, only kUnreadable has a %s, and JudgeCardFolder sets an error only with that
  // one. It is filled here first, so the finished reason can go into kRefusal's second %s.
  if (judgement.error) reason = text::Format(reason, {std::wstring_view(SystemErrorText(judgement.error))});
  return text::Format(In(texts, kRefusal), {std::wstring_view(path), std::wstring_view(reason)});
}

}  // namespace kr7314
