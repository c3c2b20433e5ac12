#pragma once
// Opens the release records of a data folder's store.
#include <filesystem>
#include <memory>
#include <string>

#include "ReleaseRows.h"

namespace kr7314svc {

// Null, `error` set, when the store cannot be opened or brought up to date.
std::unique_ptr<ReleaseRows> OpenReleaseRows(const std::filesystem::path& dataDir, std::string& error);

}  // namespace kr7314svc
