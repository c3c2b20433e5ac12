/*
 * Plays through the planned writes in order, on paper, to find whether the card's free space would
 * run out. It reports the first write that does not fit and the shortage at the worst moment.
 */
#include "service/CardRoom.h"

#include <algorithm>

namespace kr7314 {

namespace {

// What a file of `bytes` takes on the card: whole clusters.
std::int64_t OnCard(std::uint64_t bytes, std::uint64_t cluster) {
  // With clusters of 4096 bytes, a file of 5000 takes 8192. A cluster size of 0 or 1 means no
  // rounding, which also avoids dividing by zero.
  if (cluster > 1) bytes = (bytes + cluster - 1) / cluster * cluster;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX / 4));
}

}  // namespace

std::optional<CardRoomShortage> FindCardRoomShortage(const std::vector<CardWrite>& writes, const CardSpace& space) {
  std::int64_t free = static_cast<std::int64_t>(std::min<std::uint64_t>(space.availableBytes, INT64_MAX / 4));
  std::int64_t lowest = free;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    free -= OnCard(writes[i].bytes, space.clusterBytes);
    if (free < 0 && !first) first = i;
    lowest = std::min(lowest, free);
    // The old copy is given back only after the low point is noted: with 50 free, writing 80 over
    // a copy of 60 falls 30 short, though 30 would be free afterwards.
    free += OnCard(writes[i].replacesBytes, space.clusterBytes);
  }
  if (!first) return std::nullopt;
  return CardRoomShortage{*first, static_cast<std::uint64_t>(-lowest)};
}

}  // namespace kr7314
