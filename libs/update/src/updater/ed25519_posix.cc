#include "updater/ed25519_check.h"

#include <memory>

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

VoidResult check_ed25519_signature(std::span<const unsigned char, 32> public_key,
                                   std::span<const unsigned char> message,
                                   std::span<const unsigned char, 64> signature) {
  const CryptoLibrary* crypto = crypto_library();
  if (!crypto) return Error{"Ed25519 verification unavailable: libcrypto.so.3 could not be loaded"};
  // OpenSSL decodes the point only while verifying, so a key that is not a
  // curve point fails there as a mismatch.
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(crypto->pkey_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) {
    return Error{"Invalid Ed25519 verifying key point: " + openssl_reason(*crypto, "rejected")};
  }
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(crypto->md_ctx_new());
  if (!context ||
      crypto->digest_verify_init(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " +
                 openssl_reason(*crypto, "no verifier")};
  }
  if (crypto->digest_verify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " +
                 openssl_reason(*crypto, "signature error")};
  }
  return Ok{};
}

}  // namespace talvora::updater
