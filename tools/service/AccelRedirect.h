#pragma once
// File answers handed to a proxy in front (nginx's X-Accel-Redirect), so
// that the service never streams a file itself. nginx can only send a file
// as it is stored, and a file answer is the two-byte "BF" mark followed by
// the file: so each file is kept a second time, as its whole answer, in
// <data>/accel/<MD5 of the file in hex>, made on its first request and
// checked against the list's MD5 while it is made. A Range of the client's
// then means the same bytes to nginx as to the service: ranges over the
// whole answer, the mark included. Files fetched by address (a new client, a
// manual) are answered as they are: their copies are the files themselves,
// in <data>/accel/<MD5 in hex>.file.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Digest.h"

namespace kr7314svc {

// A prefix nginx maps to the accel folder (an `internal` location): '/'
// first and last, letters, digits and "-._/" between. Nothing, `error` set,
// for another.
std::optional<std::string> CheckAccelPrefix(std::string_view prefix, std::string& error);

class AccelRedirect {
 public:
  AccelRedirect(std::filesystem::path folder, std::string prefix);

  // The X-Accel-Redirect target of `file`'s answer (prefix and name), after
  // making its marked copy when there is none yet. Nothing, `error` set,
  // when the copy cannot be made or the file no longer has the MD5 `md5`
  // (the caller then answers by itself).
  std::optional<std::string> TargetFor(const std::filesystem::path& file, const Md5Digest& md5, std::string& error);

  // The same for an answer that is the file as it is. Its MD5 is taken when
  // the file's size or modification time is new to this service.
  std::optional<std::string> TargetForWhole(const std::filesystem::path& file, std::string& error);

 private:
  struct Known {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    Md5Digest md5{};
  };

  bool MakeCopy(const std::filesystem::path& file, const Md5Digest& md5, std::string_view mark,
                const std::filesystem::path& copy, std::string& error);

  std::filesystem::path folder_;
  std::string prefix_;
  std::mutex knownMutex_;
  std::map<std::filesystem::path, Known> known_;  // by file, for TargetForWhole
};

}  // namespace kr7314svc
