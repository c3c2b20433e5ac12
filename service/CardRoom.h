#pragma once
// Whether the card has room for an update before anything of it is written:
// the downloads in their order, each in a temporary file beside the copy it
// replaces (both on the card until the rename), then ver.dat and pass.ini.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/CardPaths.h"

namespace kr7314 {

struct CardWrite {
  std::uint64_t bytes = 0;          // what is written
  std::uint64_t replacesBytes = 0;  // the card's copy it replaces, freed after it (0: none)
};

struct CardRoomShortage {
  std::size_t firstWrite = 0;      // the first write that would not fit
  std::uint64_t missingBytes = 0;  // the free space the card lacks at the fullest moment
};

// Nothing when every write fits, each file rounded up to the card's cluster.
std::optional<CardRoomShortage> FindCardRoomShortage(const std::vector<CardWrite>& writes, const CardSpace& space);

}  // namespace kr7314
