#pragma once
// The release records of the store: software releases (their files by
// content), which one is active, the client release of each platform and
// the manuals. Releases are immutable once added; only the choice of the
// active one, a platform's client and a manual change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Digest.h"

namespace kr7314svc {

struct ReleaseFile {
  std::string listPath;  // backslash form, as listed
  std::string sha256;    // the object holding the bytes (ObjectStore.h)
  std::uint32_t size = 0;
  bool manifest = false;
  Md5Digest md5{};
};

struct ReleaseSummary {
  long long number = 0;
  std::string created;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string note;
  std::vector<std::string> manifestPatterns;  // the ones its flags were set by
  long long files = 0;
  long long bytes = 0;
  bool active = false;
};

// A platform's client release: "windows" for the client whose user agent
// names no platform, else the token its agent names ("linux-x86_64").
struct ClientBuild {
  std::string platform;
  int version = 0;
  std::string name;    // the file name it is served by, below /client/
  std::string sha256;  // its object
};

// A manual: the default one (empty serial) or one account's.
struct ManualDocument {
  std::string serial;
  std::string name;    // the file name it is served by, below /manuals/
  std::string sha256;  // its object
};

// Every call gives false or no value with `error` set when the store cannot
// answer; a lookup that finds nothing gives an empty optional with `error`
// left empty.
class ReleaseRows {
 public:
  virtual ~ReleaseRows() = default;

  // Adds a release of `files` (in list order) in one transaction; gives its number.
  virtual std::optional<long long> AddRelease(const std::string& note, const std::vector<std::string>& patterns,
                                              const std::vector<ReleaseFile>& files, std::string& error) = 0;
  virtual std::optional<std::vector<ReleaseSummary>> ListReleases(std::string& error) = 0;
  // Makes release `number` the one every later login gets; false, `error`
  // set, when there is no such release.
  virtual bool ActivateRelease(long long number, std::string& error) = 0;
  // The active release's number, 0 when none is.
  virtual std::optional<long long> ActiveRelease(std::string& error) = 0;
  // A release's files in list order; an empty optional for an unknown release.
  virtual std::optional<std::vector<ReleaseFile>> FilesOf(long long number, std::string& error) = 0;

  // Makes `build` its platform's client release.
  virtual bool SetClient(const ClientBuild& build, std::string& error) = 0;
  virtual std::optional<ClientBuild> ClientFor(const std::string& platform, std::string& error) = 0;
  virtual std::optional<std::vector<ClientBuild>> Clients(std::string& error) = 0;

  // Sets the default manual (empty serial) or an account's.
  virtual bool SetManual(const ManualDocument& manual, std::string& error) = 0;
  // The account's own manual, else the default one.
  virtual std::optional<ManualDocument> ManualFor(const std::string& serial, std::string& error) = 0;
  virtual std::optional<std::vector<ManualDocument>> Manuals(std::string& error) = 0;
};

}  // namespace kr7314svc
