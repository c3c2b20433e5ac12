#pragma once
// The file list of an update: decides per file whether the card's copy is
// current, downloads what is not, and records the result in ver.dat.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Md5.h"
#include "base/RunResults.h"
#include "service/RunContext.h"

namespace kr7314 {

// `answer` is the whole 'L' answer of the update request, received over the
// run's main session, which the downloads then use. Sets the outcome and
// what was done in `result`. A check-only job uploads no logs, downloads
// nothing and writes nothing: it lists in `result.planned` what an update
// would download.
void ProcessFileList(std::string_view answer, RunContext& run, UpdateResult& result);

// MD5 of bytes in memory.
std::optional<Md5Digest> ComputeBytesMd5(std::string_view bytes);

// Told the bytes hashed so far after every block; false stops the hashing.
using HashProgress = std::function<bool(std::int64_t hashed)>;

// MD5 of a regular file's contents; nothing when it is something else (a
// pipe, a device, a folder), cannot be opened or read, or `progress` stopped it.
std::optional<Md5Digest> ComputeFileMd5(const std::string& utf8Path, const HashProgress& progress = {});

// Creates every folder on the way to the file named by a backslash path
// (the file name itself is not created); refuses paths that leave the card.
bool CreateParentFolders(const std::wstring& path);

}  // namespace kr7314
