#include "updater/ed25519.h"

#include <memory>

#include "text/hex.h"
#include "updater/crypto_library.h"

namespace talvora::updater {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { crypto_library()->pkey_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { crypto_library()->md_ctx_free(context); }
};

// The reason of the last OpenSSL failure of this thread, and an empty queue.
std::string openssl_reason(const CryptoLibrary& crypto, const char* fallback) {
  const unsigned long code = crypto.err_get_error();
  crypto.err_clear_error();
  if (code == 0) return fallback;
  char text[256];
  crypto.err_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

VoidResult verify_ed25519(std::string_view public_key_hex, std::span<const unsigned char> message,
                          std::string_view signature_hex) {
  auto key_bytes = text::decode_hex(public_key_hex);
  if (!key_bytes) return Error{"Invalid public key hex: " + key_bytes.error().message};
  if (key_bytes.value().size() != 32) {
    return Error{"Invalid Ed25519 public key length (must be 32 bytes)"};
  }
  const CryptoLibrary* crypto = crypto_library();
  if (!crypto) return Error{"Ed25519 verification unavailable: libcrypto.so.3 could not be loaded"};
  // OpenSSL decodes the point only while verifying, so a key that is not a
  // curve point fails there as a mismatch.
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(crypto->pkey_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key_bytes.value().data(), key_bytes.value().size()));
  if (!key) {
    return Error{"Invalid Ed25519 verifying key point: " + openssl_reason(*crypto, "rejected")};
  }

  auto signature = text::decode_hex(signature_hex);
  if (!signature) return Error{"Invalid signature hex: " + signature.error().message};
  if (signature.value().size() != 64) {
    return Error{"Invalid Ed25519 signature length (must be 64 bytes)"};
  }

  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(crypto->md_ctx_new());
  if (!context ||
      crypto->digest_verify_init(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " +
                 openssl_reason(*crypto, "no verifier")};
  }
  // EVP_DigestVerify checks that the scalar half is below the group order.
  if (crypto->digest_verify(context.get(), signature.value().data(), signature.value().size(),
                            message.data(), message.size()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " +
                 openssl_reason(*crypto, "signature error")};
  }
  return Ok{};
}

}  // namespace talvora::updater
