/*
 * Checks in one table how a planned series of card writes is matched against the free space. Each
 * row gives the writes in order and expects either no shortage or the index of the first write
 * that does not fit, with the bytes lacking.
 */
#include <gtest/gtest.h>

#include <vector>

#include "service/CardRoom.h"

namespace kr7314 {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(CardRoom, WritesFitOrTheFirstMisfitAndTheShortfallAreNamed) {
  struct Case {
    const char* name;
    std::vector<CardWrite> writes;
    CardSpace space;
    std::optional<std::size_t> firstMisfit;
    std::uint64_t missing;
  };
  // The shortfall covers the whole list, not just the write that fails: 4 MiB and 1 MiB against 3
  // MiB free stop at index 0 but lack 2 MiB. Rows with a cluster size of 0 count plain bytes
  // without rounding.
  const Case cases[] = {
      {"fits exactly", {{2 * kMiB, 0}, {kMiB, 0}}, {3 * kMiB, 0, false}, std::nullopt, 0},
      {"one byte short", {{2 * kMiB, 0}, {kMiB + 1, 0}}, {3 * kMiB, 0, false}, 1, 1},
      {"short from the first", {{4 * kMiB, 0}, {kMiB, 0}}, {3 * kMiB, 0, false}, 0, 2 * kMiB},
      // A replacement needs room for its new copy beside the old one, then frees the old.
      {"replacing beside the old copy", {{2 * kMiB, 2 * kMiB}, {2 * kMiB, 2 * kMiB}}, {2 * kMiB, 0, false}, std::nullopt,
       0},
      {"no room beside the old copy", {{2 * kMiB, 2 * kMiB}}, {kMiB, 0, false}, 0, kMiB},
      // Each file takes whole clusters: ten 1-byte files are ten clusters.
      {"clusters", std::vector<CardWrite>(10, CardWrite{1, 0}), {9 * 32768, 32768, false}, 9, 32768},
      {"clusters fit", std::vector<CardWrite>(9, CardWrite{1, 0}), {9 * 32768, 32768, false}, std::nullopt, 0},
      {"nothing free, nothing written", {}, {0, 4096, false}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shortage = FindCardRoomShortage(c.writes, c.space);
    ASSERT_EQ(shortage.has_value(), c.firstMisfit.has_value());
    if (!shortage) continue;
    EXPECT_EQ(shortage->firstWrite, *c.firstMisfit);
    EXPECT_EQ(shortage->missingBytes, c.missing);
  }
}

}  // namespace

}  // namespace kr7314
