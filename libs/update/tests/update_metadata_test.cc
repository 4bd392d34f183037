/*
 * Feeds JSON text to decode_update_metadata and checks both sides of its result: the decoded
 * members on success, the exact message on failure. Each test asserts the outcome before it reads
 * value() or error(), since only one of them is there to read. The refusal messages are compared
 * whole, so a change of wording in the decoder or in the JSON parser's own errors fails here.
 */
#include "updater/update_metadata.h"

#include <gtest/gtest.h>

namespace talvora::updater {
namespace {

// The unknown member "extra" must not make decoding fail, and the digest keeps its upper case:
// "AB" comes back as "AB".
TEST(DecodeUpdateMetadata, ReadsAllMembers) {
  const auto decoded = decode_update_metadata(
      R"({"version_available":"v1.2.0","download_url":"https://example.com/t","sha256":"AB",)"
      R"("mandatory":true,"signature_hex":"cd","extra":1})");
  ASSERT_TRUE(decoded) << decoded.error().message;
  const UpdateMetadata& m = decoded.value();
  EXPECT_EQ(m.version_available, "v1.2.0");
  EXPECT_EQ(m.download_url, "https://example.com/t");
  EXPECT_EQ(m.sha256, "AB");
  EXPECT_TRUE(m.mandatory);
  EXPECT_EQ(m.signature_hex, "cd");
}

TEST(DecodeUpdateMetadata, OptionalMembersMayBeMissingOrNull) {
  for (const char* text :
       {R"({"version_available":"1","download_url":"u","sha256":"s"})",
        R"({"version_available":"1","download_url":"u","sha256":"s","signature_hex":null})"}) {
    SCOPED_TRACE(text);
    const auto decoded = decode_update_metadata(text);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_FALSE(decoded.value().mandatory);
    EXPECT_FALSE(decoded.value().signature_hex.has_value());
  }
  // An empty signature is kept as a present, empty string, unlike a missing or null one, which
  // leaves the optional without a value.
  const auto empty = decode_update_metadata(
      R"({"version_available":"1","download_url":"u","sha256":"s","signature_hex":""})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().signature_hex, "");
}

TEST(DecodeUpdateMetadata, RefusesWhatIsNotAnAnnouncement) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // With `{}` all three required members are missing and the message names version_available. In
  // the last case the object closes at column 25, so the stray x after the space is reported at
  // column 27.
  const Case cases[] = {
      {R"({"download_url":"u","sha256":"s"})", "missing field `version_available`"},
      {R"({"version_available":"1","sha256":"s"})", "missing field `download_url`"},
      {R"({"version_available":"1","download_url":"u"})", "missing field `sha256`"},
      {R"({})", "missing field `version_available`"},
      {R"({"version_available":1,"download_url":"u","sha256":"s"})",
       "invalid type: number, expected a string for `version_available`"},
      {R"({"version_available":"1","download_url":"u","sha256":"s","mandatory":"yes"})",
       "invalid type: string, expected a boolean for `mandatory`"},
      {R"({"version_available":"1","download_url":"u","sha256":"s","signature_hex":5})",
       "invalid type: number, expected a string for `signature_hex`"},
      {R"([])", "invalid type: array, expected an update announcement object"},
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {R"({"version_available":"1"} x)",
       "parse error at line 1, column 27: syntax error while parsing value - invalid literal; "
       "last read: '\"1\"} x'; expected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_update_metadata(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, c.reason);
  }
}

}  // namespace
}  // namespace talvora::updater
