#pragma once
// A regular file of the user's own (the run history), opened so that nothing
// put in its place can hold the program up or send its bytes elsewhere: a
// symbolic link (on Windows any reparse point) is not followed, and a pipe, a
// device or a folder is refused at once, never waited on.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace kr7314 {

class RegularFile {
 public:
  enum class Access {
    Read,    // an existing file
    Append,  // created when missing; on POSIX for the user alone (0600), an existing one narrowed to that
  };

  RegularFile();  // none open
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Opens `path` for `access`, closing what was open. The system's error when
  // it cannot be opened; a link gives the system's error for one (too many
  // levels of links), anything but a regular file an error of its own.
  [[nodiscard]] std::error_code Open(const std::filesystem::path& path, Access access);
  bool IsOpen() const { return m_handle != nullptr; }

  // The file's size now.
  [[nodiscard]] std::error_code Size(std::uint64_t& size) const;
  // Reads up to `buffer.size()` bytes from `offset`; `got` is less only at
  // the file's end.
  [[nodiscard]] std::error_code ReadAt(std::uint64_t offset, std::span<char> buffer, std::size_t& got) const;
  // Writes all of `bytes` at the file's end (opened for Append).
  [[nodiscard]] std::error_code Append(std::string_view bytes);

  struct Handle;

 private:
  std::unique_ptr<Handle> m_handle;
};

}  // namespace kr7314
