/*
 * Turns a file on disk into a target under the proxy's prefix, making a content-named copy in the
 * accel folder on demand. TargetFor gets the MD5 from its caller, while TargetForWhole works it
 * out and remembers it in known_ under knownMutex_. Both go through MakeCopy, which writes a
 * temporary file, checks its digest and only then renames it.
 */
#include "AccelRedirect.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "base/Md5.h"

namespace kr7314svc {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = "BF";

bool PrefixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/';
}

}  // namespace

std::optional<std::string> CheckAccelPrefix(std::string_view prefix, std::string& error) {
  // A prefix starts and ends with '/', so each segment stands between two slashes and the searches
  // catch dot segments at either end too. The shortest that passes is like "/a/": "//" has the
  // length but holds an empty segment.
  bool ok = prefix.size() >= 2 && prefix.front() == '/' && prefix.back() == '/' &&
            prefix.find("//") == std::string_view::npos && prefix.find("/../") == std::string_view::npos &&
            prefix.find("/./") == std::string_view::npos;
  for (const char c : prefix) ok = ok && PrefixChar(c);
  if (!ok) {
    error = "wants a path such as /kr7314-accel/ (letters, digits, \"-._/\", '/' first and last)";
    return std::nullopt;
  }
  return std::string(prefix);
}

AccelRedirect::AccelRedirect(fs::path folder, std::string prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

std::optional<std::string> AccelRedirect::TargetFor(const fs::path& file, const Md5Digest& md5, std::string& error) {
  const std::string name = ToHex(md5.data(), md5.size());
  const fs::path copy = folder_ / name;
  std::error_code ec;
  // Named by content and checked when made: one that exists is right.
  if (!fs::is_regular_file(copy, ec) && !MakeCopy(file, md5, kMark, copy, error)) return std::nullopt;
  return prefix_ + name;
}

std::optional<std::string> AccelRedirect::TargetForWhole(const fs::path& file, std::string& error) {
  // Two codes, because a successful second call would clear the first one's error. Both values are
  // taken before the hash, so a change during hashing shows as a new size or time at the next
  // request.
  std::error_code sizeError, timeError;
  Known now{fs::file_size(file, sizeError), fs::last_write_time(file, timeError), {}};
  if (sizeError || timeError) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  bool known = false;
  {
    std::lock_guard lock(knownMutex_);
    const auto found = known_.find(file);
    if (found != known_.end() && found->second.size == now.size && found->second.mtime == now.mtime) {
      now.md5 = found->second.md5;
      known = true;
    }
  }
  if (!known) {
    // Hashed without the lock, so that a large file does not hold up other requests. Two requests
    // may hash the same file at once; the later one just stores its entry again.
    const auto md5 = Md5OfFile(file);
    if (!md5) {
      error = "cannot read " + file.string();
      return std::nullopt;
    }
    now.md5 = *md5;
    std::lock_guard lock(knownMutex_);
    known_[file] = now;
  }
  const std::string name = ToHex(now.md5.data(), now.md5.size()) + ".file";
  const fs::path copy = folder_ / name;
  std::error_code ec;
  if (!fs::is_regular_file(copy, ec) && !MakeCopy(file, now.md5, {}, copy, error)) return std::nullopt;
  return prefix_ + name;
}

bool AccelRedirect::MakeCopy(const fs::path& file, const Md5Digest& md5, std::string_view mark, const fs::path& copy,
                             std::string& error) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // The proxy reads these as another user; nothing else of the data folder.
  fs::permissions(folder_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  const auto suffix = RandomHex(8);
  if (!suffix) {
    error = "no random name for a temporary file";
    return false;
  }
  // Requests for the same file may make it at once: each writes its own
  // temporary file, and the rename makes one of them the copy whole.
  const fs::path part = folder_ / (".part-" + *suffix);
  bool written = false;
  {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
      error = "cannot open " + (in ? part : file).string();
    } else {
      kr7314::Md5 digest;
      // The mark goes to the copy but not into the digest, since md5 is that of the source file
      // alone.
      out.write(mark.data(), static_cast<std::streamsize>(mark.size()));
      std::vector<char> block(1 << 20);
      while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read comes up short and ends the loop, yet gcount still tells how many bytes
        // arrived.
        const std::string_view got(block.data(), static_cast<std::size_t>(in.gcount()));
        digest.Update(got);
        out.write(got.data(), static_cast<std::streamsize>(got.size()));
      }
      // Flushed so that a full disk shows in the stream state tested below.
      out.flush();
      const auto made = digest.Finish();
      if (in.bad() || !in.eof() || !out) {
        error = "cannot copy " + file.string();
      } else if (!made || *made != md5) {
        error = file.string() + " changed since its list was made";
      } else {
        written = true;
      }
    }
  }
  if (written) {
    fs::permissions(
        part, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
    fs::rename(part, copy, ec);
    if (ec) error = "cannot name " + copy.string() + ": " + ec.message();
    written = !ec;
  }
  // Also clears away the empty part file left when only the source failed to open.
  if (!written) fs::remove(part, ec);
  return written;
}

}  // namespace kr7314svc
