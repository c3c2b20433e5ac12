#pragma once
// Uploaded unit logs, kept as logs/<serial>/<folder>/<name> in the data
// folder. Folder and file names come from the unit; they are stored escaped so
// that every name a unit can send has a file, and the folders are opened one
// by one without following a symbolic link, so nothing a unit says and
// nothing placed inside logs/<serial>/ leads a write outside it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

// The stored form of one name from the unit: '%', '/', '\', ':', bytes below
// 0x20 and 0x7F become "%XX" (two upper-case hex digits); every other byte,
// UTF-8 or not, is kept. So "a:b.log" is stored as "a%3Ab.log", and a stored
// name never holds a byte that a file system refuses in a name.
std::string EscapeLogName(std::string_view name);
// The name the unit sent, from its stored form; no value for text that
// EscapeLogName cannot have written.
std::optional<std::string> UnescapeLogName(std::string_view stored);

// A folder announced by the unit: '/'-separated components below its log
// root, each in its stored form, or empty for the root itself. No value when
// it is refused: a leading or doubled '/', a "." or ".." component, one
// too long to be a file name once escaped, or more than `maxDepth` of them.
std::optional<std::filesystem::path> ParseLogFolder(std::string_view value, std::size_t maxDepth = 8);

// The stored name `stored` with the number `n` (2 on) put before its
// extension, "x.log" as "x~2.log", cut in its stem where that is needed to
// stay a file name: what a log is stored as when its name was used before.
std::string NumberedLogName(std::string_view stored, unsigned n);

// Whether a file name can be stored: not empty, ".", "..", and at most 255
// bytes once escaped.
bool IsAcceptableLogName(std::string_view name);

enum class LogStoreResult {
  Stored,
  Refused,  // what the unit sent cannot be stored: a refused name, or a link in the way
  Failed,   // the service's own file system failed
};

// One log as it arrives: its bytes go into a temporary file in its folder,
// which is removed unless the log is committed under its name.
class IncomingLog {
 public:
  struct State;
  explicit IncomingLog(std::unique_ptr<State> state);
  ~IncomingLog();
  IncomingLog(const IncomingLog&) = delete;
  IncomingLog& operator=(const IncomingLog&) = delete;

  // False once a write failed; later bytes are dropped.
  [[nodiscard]] bool Append(std::string_view bytes);
  // Gives the log its name in stored form. Nothing of that name is ever
  // replaced or followed, be it an earlier log, a link or a folder: the log
  // is then stored as NumberedLogName gives, and `storedAs` (when given)
  // tells the name it got.
  [[nodiscard]] LogStoreResult Commit(std::string_view name, std::string& error, std::string* storedAs = nullptr);
  // The bytes appended so far.
  std::uint64_t Size() const;

 private:
  std::unique_ptr<State> state_;
};

class LogStore {
 public:
  explicit LogStore(std::filesystem::path logsRoot);

  // Starts a log of the account in `folder` (as ParseLogFolder gave it),
  // creating the folders below logs/<serial>/ one at a time. Refused when a
  // component is a symbolic link or not a folder: nothing is then created
  // beyond it.
  [[nodiscard]] LogStoreResult Begin(const std::string& serial, const std::filesystem::path& folder,
                                     std::unique_ptr<IncomingLog>& log, std::string& error) const;

 private:
  std::filesystem::path root_;
};

}  // namespace kr7314svc
