/*
 * Checks signature verification against published vectors, altered inputs, malformed hex, invalid
 * keys and a freshly made key. Keys and signatures are handed over as hex text, while the message
 * goes in as raw bytes, so the vectors' messages are decoded first. The refusal tests start from a
 * vector that verifies and change one thing, which ties the failure to that change.
 */
#include "updater/ed25519.h"

#include <string>

#include <gtest/gtest.h>

#include "support/signing_key.h"
#include "text/hex.h"
#include "updater/bytes.h"

namespace talvora::updater {
namespace {

// Unwraps the result without a check, so it is meant for well-formed hex such as the constants
// here.
Bytes bytes_of_hex(const std::string& hex) { return text::decode_hex(hex).value(); }

struct Vector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kRfc8032[] = {
    {"test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
     "c6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(VerifyEd25519, AcceptsRfc8032Vectors) {
  for (const Vector& v : kRfc8032) {
    SCOPED_TRACE(v.name);
    EXPECT_TRUE(verify_ed25519(v.public_key, bytes_of_hex(v.message), v.signature));
    // Hex digits of either case.
    std::string upper = v.signature;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. Decimal digits pass through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_ed25519(v.public_key, bytes_of_hex(v.message), upper));
  }
}

TEST(VerifyEd25519, RejectsAlteredMessageSignatureOrKey) {
  const Vector& v = kRfc8032[1];
  // 0x73 differs from the signed byte 0x72 in a single bit.
  EXPECT_FALSE(verify_ed25519(v.public_key, bytes_of_hex("73"), v.signature));
  // The key of another vector is itself valid, so the refusal comes from the mismatch and not from
  // a malformed key.
  EXPECT_FALSE(verify_ed25519(kRfc8032[2].public_key, bytes_of_hex(v.message), v.signature));
  std::string flipped = v.signature;
  // Picks a digit that is sure to differ from the present one. Here 'd' becomes '0', in byte 5,
  // which lies in the first half of the signature, the point R.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  const VoidResult result = verify_ed25519(v.public_key, bytes_of_hex(v.message), flipped);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Ed25519 cryptographic signature mismatch: "));
}

// S + L verifies under the bare group equation, so only the range check on
// the scalar can refuse it.
TEST(VerifyEd25519, RejectsScalarThatIsNotReduced) {
  const Vector& v = kRfc8032[0];
  Bytes signature = bytes_of_hex(v.signature);
  // The group order L, little-endian, as the scalar half is stored.
  const Bytes order =
      bytes_of_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // Adds L to the scalar in bytes 32 to 63, lowest byte first. The first step is 0x5f + 0xed =
  // 0x14c: 0x4c is stored and 1 is carried.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  // The top byte becomes 0x0b + 0x10 = 0x1b, so the sum fits in 32 bytes. A carry left over would
  // mean that the stored value is no longer S + L.
  ASSERT_EQ(carry, 0u);
  const std::string bumped = testing::hex_of(signature.data(), signature.size());
  const VoidResult result = verify_ed25519(v.public_key, {}, bumped);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Ed25519 cryptographic signature mismatch: "));
}

TEST(VerifyEd25519, NamesTheStepThatFailed) {
  const Vector& v = kRfc8032[0];
  struct Case {
    std::string key;
    std::string signature;
    std::string message;
  };
  // Each row spoils one input and leaves the other good, so the message can come from one step
  // only. The lengths miss by a single byte: the key grows to 33 bytes and the signature shrinks
  // to 63.
  const Case cases[] = {
      {"zz", v.signature, "Invalid public key hex: Invalid character 'z' at position 0"},
      {"abc", v.signature, "Invalid public key hex: Odd number of digits"},
      {std::string(v.public_key) + "00", v.signature,
       "Invalid Ed25519 public key length (must be 32 bytes)"},
      {v.public_key, "0g", "Invalid signature hex: Invalid character 'g' at position 1"},
      {v.public_key, "", "Invalid Ed25519 signature length (must be 64 bytes)"},
      {v.public_key, std::string(v.signature).substr(2),
       "Invalid Ed25519 signature length (must be 64 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const VoidResult result = verify_ed25519(c.key, {}, c.signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Keys off the curve must fail cleanly, never crash: libgcrypt's own
// arithmetic aborts the process on such a point.
TEST(VerifyEd25519, KeyThatIsNotACurvePointNeverVerifies) {
  // All are 32 bytes of proper hex, so they pass the checks on digits and length and reach the
  // handling of the point. The bytes are little-endian: the last one holds the top of y, and its
  // highest bit is the sign of x.
  const char* const keys[] = {
      // y = 2 has no x on the curve.
      "0200000000000000000000000000000000000000000000000000000000000000",
      // y = p, not reduced.
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      // y = 2^255 - 1.
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      // y = 1 gives x = 0, which cannot carry the sign bit.
      "0100000000000000000000000000000000000000000000000000000000000080",
  };
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    // Only the refusal is required; which message it carries is left open.
    EXPECT_FALSE(verify_ed25519(key, {}, kRfc8032[0].signature));
  }
}

TEST(VerifyEd25519, AcceptsSignaturesOfAFreshKey) {
  const testing::SigningKey key;
  // The signed bytes are these 64 characters as text, not the 32 bytes they would decode to.
  // Signer and verifier must both take them that way.
  const std::string message = "d2a84f4b8b650937ec8f73cd8be2c74add5a911ba64df27458ed8229da804a26";
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  EXPECT_TRUE(verify_ed25519(key.public_hex(), {bytes, message.size()}, key.sign_hex(message)));
}

}  // namespace
}  // namespace talvora::updater
