#pragma once
// What `kr7314 --history` prints: the last runs of the run history as a
// table, oldest first, in the user's language.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/RunHistory.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

// The records as a table with a heading line, columns aligned.
std::wstring RunHistoryTable(const std::vector<RunRecord>& records, const Catalogue& texts);

// The last `count` runs of `historyFile` as a table, or a line saying that no
// run is recorded there.
std::wstring RunHistoryText(const std::optional<std::filesystem::path>& historyFile, std::size_t count,
                            const Catalogue& texts);

}  // namespace kr7314
