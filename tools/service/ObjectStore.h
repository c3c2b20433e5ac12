#pragma once
// Release files stored once by their contents: objects/<first two hex
// digits>/<SHA-256 in hex>. An object never changes once it has its name, so
// a session may go on reading the files of an older release while newer ones
// are published beside them. A file is copied in under a temporary name,
// synced and only then renamed, so a crash leaves no half object behind a
// real name.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Digest.h"

namespace kr7314svc {

struct StoredObject {
  std::string sha256;  // lower-case hex, the object's name
  std::uint64_t size = 0;
  Md5Digest md5{};
  bool added = false;  // false: the store held these bytes already
};

class ObjectStore {
 public:
  explicit ObjectStore(std::filesystem::path root);

  // Copies `source` into the store (hashing it on the way); no value, and
  // `error` set, when it cannot be read or stored.
  std::optional<StoredObject> PutFile(const std::filesystem::path& source, std::string& error) const;

  // Where the object named `sha256` is (or would be); nothing for a name
  // that is not 64 lower-case hex digits.
  std::optional<std::filesystem::path> PathOf(std::string_view sha256) const;

  // Removes the temporary files of copies that stopped (a killed publish)
  // more than `age` ago; a copy still going on keeps its file. Gives how
  // many were removed.
  std::size_t RemoveStaleCopies(std::chrono::seconds age) const;

 private:
  std::filesystem::path root_;
};

}  // namespace kr7314svc
