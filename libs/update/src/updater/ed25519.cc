#include "updater/ed25519.h"

#include "text/hex.h"
#include "updater/ed25519_check.h"

namespace talvora::updater {
namespace {

// The group order L = 2^252 + 27742317777372353535851937790883648493,
// little-endian, as the scalar half of a signature is stored.
constexpr unsigned char kGroupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S < L, compared from the most significant byte. Checked here rather than
// left to the library: some (libgcrypt 1.10) accept S + L, which makes a
// second valid signature out of every signature.
bool is_reduced_scalar(std::span<const unsigned char, 32> scalar) {
  for (std::size_t i = 32; i-- > 0;) {
    if (scalar[i] != kGroupOrder[i]) return scalar[i] < kGroupOrder[i];
  }
  return false;  // S == L
}

}  // namespace

VoidResult verify_ed25519(std::string_view public_key_hex, std::span<const unsigned char> message,
                          std::string_view signature_hex) {
  auto key = text::decode_hex(public_key_hex);
  if (!key) return Error{"Invalid public key hex: " + key.error().message};
  if (key.value().size() != 32)
    return Error{"Invalid Ed25519 public key length (must be 32 bytes)"};

  auto signature = text::decode_hex(signature_hex);
  if (!signature) return Error{"Invalid signature hex: " + signature.error().message};
  if (signature.value().size() != 64) {
    return Error{"Invalid Ed25519 signature length (must be 64 bytes)"};
  }
  const std::span<const unsigned char, 64> whole(signature.value().data(), 64);
  if (!is_reduced_scalar(whole.last<32>())) {
    return Error{"Ed25519 cryptographic signature mismatch: scalar is not reduced"};
  }
  return check_ed25519_signature(std::span<const unsigned char, 32>(key.value().data(), 32),
                                 message, whole);
}

}  // namespace talvora::updater
