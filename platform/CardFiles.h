#pragma once
// Writing files on the card, named relative to the card root (the working
// directory) as a list of folder names and a file name. Writing never follows
// a symbolic link and never leaves a half-written file: the bytes go to a
// temporary file in the same folder, which is then renamed into place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kr7314 {

enum class CardWriteResult {
  Ok,
  Refused,       // a name on the way is a symbolic link, ".", ".." or not a plain name
  FolderFailed,  // a folder could not be created (or something else is in its place)
  CreateFailed,  // the file could not be created
  WriteFailed,   // fewer bytes reached the card than were given
};

// What failed, for the one who has to act on it.
struct CardWriteError {
  CardWriteResult result = CardWriteResult::Ok;
  // The system's error; for a name refused by the rules above, the error the
  // system gives for such a name (a link: too many levels of links).
  std::error_code error;
  // The folder or file that failed, relative to the card root.
  std::filesystem::path path;
  // The password to be written could not be protected: `path` is the user's
  // key store (empty where the system keeps it) and `error` its error.
  bool keyStore = false;
};

// Creates every missing folder of `folders`, from the card root down.
CardWriteResult EnsureCardFolders(std::span<const std::string> folders);
// The same; `error` tells what failed when the result is not Ok.
CardWriteResult EnsureCardFolders(std::span<const std::string> folders, CardWriteError& error);

// Replaces folders/name with `bytes`, durably (CardFileWriter::Durability);
// the folders must exist.
CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name, std::string_view bytes);
CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name, std::string_view bytes,
                              CardWriteError& error);

// A card file written piece by piece: the pieces go to a temporary file in
// the destination's folder, which replaces the destination only on Commit.
// Until then the destination keeps its previous contents; a writer that is
// aborted, fails or is destroyed uncommitted removes its temporary file.
class CardFileWriter {
 public:
  CardFileWriter();
  ~CardFileWriter();
  CardFileWriter(const CardFileWriter&) = delete;
  CardFileWriter& operator=(const CardFileWriter&) = delete;
  // The file under way goes with the writer; one that is replaced is aborted.
  CardFileWriter(CardFileWriter&& other) noexcept;
  CardFileWriter& operator=(CardFileWriter&& other) noexcept;

  // Starts a new file for folders/name; the folders must exist. Refused for
  // the same names as WriteCardFile. `identity` (IsTemporaryIdentity; else
  // none) names what the file is written for in its temporary name, so that
  // a part left of it is taken up only for the same.
  CardWriteResult Open(std::span<const std::string> folders, const std::string& name, std::string_view identity = {});
  bool IsOpen() const;
  // Takes up the temporary file an earlier writer of folders/name for
  // `identity` left (a run that ended before it committed): the longest
  // one, of fewer than `below` bytes, whose lock no live writer holds. It is held under this
  // writer's lock from here on, and Append goes on at its end. CreateFailed
  // (LastError untouched) when there is none; a kept part of a name cut
  // short in its temporary name is never taken, it might be another file's.
  CardWriteResult Resume(std::span<const std::string> folders, const std::string& name, std::string_view identity,
                         std::uint64_t below);
  // The bytes the temporary file holds.
  std::uint64_t Written() const;
  // Hands the temporary file's bytes, from its start, to `sink` in pieces;
  // false when they could not all be read or `sink` said stop.
  bool ReadBack(const std::function<bool(std::string_view)>& sink);
  // Empties the temporary file, to write it again from its start.
  bool Restart();
  // Closes the temporary file and leaves it on the card for a later
  // writer's Resume (a transfer that broke off); the destination is untouched.
  void Keep();
  // Adds `bytes` at the end. False when they did not all reach the file; the
  // writer is then spoiled and only Abort (or destruction) is left.
  bool Append(std::string_view bytes);
  // How far a commit goes before it returns: Cached leaves the bytes to the
  // system (a download: the card-wide sync before the manifest covers it);
  // Durable has the file's bytes and, on POSIX, its folder's new entry on the
  // card first (fsync of both), for the small files that record the card's
  // state. Windows flushes every file before it is renamed in any case.
  enum class Durability { Cached, Durable };
  // Puts the file in the destination's place (WriteFailed when a piece was
  // lost). The writer is closed afterwards, whatever the result.
  CardWriteResult Commit(Durability durability = Durability::Cached);
  // Removes the temporary file; the destination is untouched.
  void Abort();
  // What made the last Open, Append or Commit fail (the destination's path,
  // not the temporary file's).
  const CardWriteError& LastError() const { return m_lastError; }

  struct State;

 private:
  std::unique_ptr<State> m_state;
  CardWriteError m_lastError;
};

// The card-relative path of folders/name (name may be empty), for errors.
std::filesystem::path CardRelativePath(std::span<const std::string> folders, const std::string& name = {});

// Removes the temporary files that writers no longer writing left on the card
// (a run killed while it wrote); touches nothing else and follows no link.
// A writer holds an exclusive lock on its temporary file for as long as it
// writes (the system drops it when the process ends), so a file is stale when
// its lock can be taken, whichever process now has the id in its name.
// The walk holds a folder or two open at a time and an explicit stack of the
// folders still to visit, so a deep chain costs no more than its folders; it
// goes no deeper than kMaxStaleWalkDepth folders below the root and looks at
// no more than kMaxStaleWalkEntries entries, so a hostile card cannot keep it
// going. Gives how many it removed.
int RemoveStaleCardTemporaryFiles();
inline constexpr std::size_t kMaxStaleWalkDepth = 4096;
inline constexpr std::size_t kMaxStaleWalkEntries = 1'000'000;

// Removes the regular file `path` (card-relative) unless a writer holds its
// lock; the file is checked and removed under that lock. False when it is
// kept or could not be removed.
bool RemoveUnlockedCardFile(const std::filesystem::path& path);

// Flushes everything written to the card's file system to the card.
void SyncCard();

}  // namespace kr7314
