#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace talvora::updater {

// SHA-256 over bytes that arrive in parts.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::span<const unsigned char> part);
  // The digest of everything so far as 64 lower-case hexadecimal characters;
  // empty if the library failed. Ends the stream.
  std::string hex_digest();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
  bool failed_ = false;
};

// The SHA-256 digest of `data` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const unsigned char> data);

// Equal length and equal bytes, ignoring ASCII letter case.
bool same_hex_text(std::string_view a, std::string_view b);

}  // namespace talvora::updater
