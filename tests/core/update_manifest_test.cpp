/*
 * Checks update_manifest_text, whose result compares equal to a string and tests true for
 * well-formed fields, or tests false for malformed ones. A good result is a header line followed
 * by one name=value line per field. Each bad case breaks exactly one field while the other three
 * stay valid.
 */
#include "core/update_manifest.h"

#include <gtest/gtest.h>

namespace tovr {
namespace {

// Sixty-four lower-case hex digits, the length of a hex SHA-256 digest.
const std::string kSha(64, 'a');

TEST(UpdateManifest, ExactTextOfWellFormedFields) {
  EXPECT_EQ(update_manifest_text("Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0", "1.2.3", kSha, "20000"),
            "tovrin-update-manifest 1\n"
            "application_key=Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0\n"
            "version=1.2.3\n"
            "sha256=" +
                kSha +
                "\n"
                "size=20000\n");
  // Accepts '-', '_' and '.' in the key, a one-component version, mixed digits and lower-case hex
  // letters, and a size of "0", which is not counted as a leading zero.
  EXPECT_TRUE(update_manifest_text("a-b_c.d", "7", "0123456789abcdef" + kSha.substr(16), "0"));
}

TEST(UpdateManifest, MalformedFieldsHaveNoText) {
  struct Case {
    const char* what;
    std::string key, version, sha256, size;
  };
  // The line-end cases would otherwise smuggle an extra name=value line into the manifest. The
  // long cases show 129 key characters, a ten-digit version component and 21 size digits are
  // rejected.
  const Case cases[] = {
      {"empty key", "", "1.2.3", kSha, "1"},
      {"key with a line end", "key\nversion=9.9.9", "1.2.3", kSha, "1"},
      {"key with '='", "a=b", "1.2.3", kSha, "1"},
      {"long key", std::string(129, 'k'), "1.2.3", kSha, "1"},
      {"empty version", "k", "", kSha, "1"},
      {"version with a line end", "k", "1.2.3\nsha256=", kSha, "1"},
      {"version with letters", "k", "1.2.3beta", kSha, "1"},
      {"empty component", "k", "1..3", kSha, "1"},
      {"trailing dot", "k", "1.2.", kSha, "1"},
      {"long component", "k", "1.1234567890.3", kSha, "1"},
      {"upper-case digest", "k", "1.2.3", std::string(64, 'A'), "1"},
      {"short digest", "k", "1.2.3", kSha.substr(1), "1"},
      {"empty size", "k", "1.2.3", kSha, ""},
      {"leading zero", "k", "1.2.3", kSha, "012"},
      {"negative size", "k", "1.2.3", kSha, "-1"},
      {"huge size", "k", "1.2.3", kSha, std::string(21, '1')},
  };
  // Streaming c.what names the failing case in the test output.
  for (const Case& c : cases)
    EXPECT_FALSE(update_manifest_text(c.key, c.version, c.sha256, c.size)) << c.what;
}

}  // namespace
}  // namespace tovr
