/*
 * Makes an Ed25519 key pair with OpenSSL, signs with it and exports it. The constructor generates
 * the pair, which `Key` then owns, and the other methods only read it. Failures in the library
 * calls surface as exceptions.
 */
#include "support/signing_key.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace talvora::updater::testing {

struct SigningKey::Key {
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> pkey;
  EVP_PKEY* get() const { return pkey.get(); }
};

// Defined here because destroying `key_` needs the complete `Key`, which the header only declares.
SigningKey::~SigningKey() = default;

SigningKey::SigningKey() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1) {
    EVP_PKEY_CTX_free(context);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(context);
  key_ = std::make_unique<Key>();
  key_->pkey.reset(key);
}

std::string SigningKey::public_hex() const {
  unsigned char bytes[32];
  // `size` goes in as the room available and comes back as the length written: 32 bytes, so 64 hex
  // digits.
  std::size_t size = sizeof bytes;
  if (EVP_PKEY_get_raw_public_key(key_->get(), bytes, &size) != 1) {
    throw std::runtime_error("no public key");
  }
  return hex_of(bytes, size);
}

std::string SigningKey::sign_hex(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t size = sizeof signature;
  // No digest is named because Ed25519 does its own hashing and takes the message in one call. The
  // signature is 64 bytes, or 128 hex digits.
  const bool signed_ok =
      context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->get()) == 1 &&
      EVP_DigestSign(context, signature, &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!signed_ok) throw std::runtime_error("signing failed");
  return hex_of(signature, size);
}

void SigningKey::write_private_pem(const std::filesystem::path& path) const {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  // The null cipher means that the key is written unencrypted. The result is kept until the file
  // is closed, so the throw below leaves no handle open.
  const bool written =
      PEM_write_PrivateKey(file, key_->get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  if (!written) throw std::runtime_error("PEM output failed");
}

}  // namespace talvora::updater::testing
