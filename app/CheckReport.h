#pragma once
// What `--check` tells: the files an update would download, their total, and
// whether a newer client is on offer.
#include <cstdint>
#include <string>

#include "base/MessageCatalogue.h"
#include "base/RunResults.h"

namespace kr7314 {

// A size for people: "512 bytes", "1.5 KiB", "20.0 MiB", "1.2 GiB".
std::wstring HumanSize(std::int64_t bytes);

// One "  PATH  SIZE (N bytes)" line per planned file, then the total line
// ("N files, X would be downloaded" or "The card is up to date"), then "A
// newer client is available" when offered, or the registration the service
// asks for. Every line ends with a line break. Nothing for a check that got
// no answer (failed, cancelled).
std::wstring CheckReport(const Catalogue& texts, const UpdateResult& result);

}  // namespace kr7314
