#include "updater/ed25519.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "text/hex.h"

namespace talvora::updater {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The reason of the last OpenSSL failure of this thread, and an empty queue.
std::string openssl_reason(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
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
  // OpenSSL decodes the point only while verifying, so a key that is not a
  // curve point fails there as a mismatch.
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key_bytes.value().data(), key_bytes.value().size()));
  if (!key) return Error{"Invalid Ed25519 verifying key point: " + openssl_reason("rejected")};

  auto signature = text::decode_hex(signature_hex);
  if (!signature) return Error{"Invalid signature hex: " + signature.error().message};
  if (signature.value().size() != 64) {
    return Error{"Invalid Ed25519 signature length (must be 64 bytes)"};
  }

  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " + openssl_reason("no verifier")};
  }
  // EVP_DigestVerify checks that the scalar half is below the group order.
  if (EVP_DigestVerify(context.get(), signature.value().data(), signature.value().size(),
                       message.data(), message.size()) != 1) {
    return Error{"Ed25519 cryptographic signature mismatch: " + openssl_reason("signature error")};
  }
  return Ok{};
}

}  // namespace talvora::updater
