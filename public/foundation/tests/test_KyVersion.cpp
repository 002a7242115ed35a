// Version comparison: numbers by value, text without regard to a..z case,
// blanks at the ends ignored; the order is the same read either way round.
#include "KyVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct VersionCase {
  const char* Left;
  const char* Right;
  int Expected; // sign
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(KyVersionTest, PairsCompareByPiecesAndTheReverseGivesTheOppositeSign) {
  const VersionCase cases[] = {
      {"1.0.9", "1.0.10", -1},              // numbers, not text
      {"1.0", "1.0.1", -1},                 // the shorter is older
      {"V2.0", "v2.0", 0},                  // case of letters does not count
      {"", "", 0},
      {"", "1", -1},
      {"  1.2\t", "1.2", 0},                // blanks at the ends ignored
      {"1. 2", "1.2", 1},                   // a blank inside is text
      {"1.02", "1.2", 0},                   // leading zeros ignored
      {"2.01", "2.1", 0},
      {"10.0", "9.0", 1},
      {"0", "000", 0},
      {"1.0.0", "1.0", 1},
      {"123456789012345678901234567890", "123456789012345678901234567889", 1}, // no overflow
      {"000000000000000000000000000001", "1", 0},
      {"18446744073709551616", "18446744073709551615", 1}, // 2^64 against 2^64-1
      {"1.0a", "1.0", 1},
      {"1.0b", "1.0A", 1},
      {"2", "V2", -1},                      // a number is older than text at the same place
      {"1a", "12", -1},                     // "1" against "12" before the letter counts
      {"版本1", "版本01", 0},               // non-ASCII text compared as bytes
      {"版本2", "版本10", -1},
      {"1.0-beta", "1.0-BETA", 0},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string(c.Left) + " <=> " + c.Right);
    EXPECT_EQ(Sign(ky::CompareVersions(c.Left, c.Right)), c.Expected);
    EXPECT_EQ(Sign(ky::CompareVersions(c.Right, c.Left)), -c.Expected);
  }
}

TEST(KyVersionTest, AChainOfReleasesIsOrderedConsistently) {
  const std::vector<std::string> releases = {"", "0.9", "1.0", "1.0.1", "1.0.9", "1.0.10", "1.0.10a",
                                             "1.1", "1.10", "2.0", "10", "V2.0.1"};
  for (std::size_t i = 0; i < releases.size(); ++i)
    for (std::size_t j = 0; j < releases.size(); ++j) {
      SCOPED_TRACE(releases[i] + " <=> " + releases[j]);
      EXPECT_EQ(Sign(ky::CompareVersions(releases[i], releases[j])), i < j ? -1 : (i > j ? 1 : 0));
    }
}

} // namespace
