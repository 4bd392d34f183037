#include "updater/sha256.h"

#include "text/ascii.h"
#include "text/hex.h"

namespace talvora::updater {

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::update(std::span<const unsigned char> part) {
  if (!failed_ && EVP_DigestUpdate(context_.get(), part.data(), part.size()) != 1) failed_ = true;
}

std::string Sha256Stream::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
  failed_ = true;
  return text::hex_lower(std::span(digest, length));
}

std::string sha256_hex(std::span<const unsigned char> data) {
  Sha256Stream stream;
  stream.update(data);
  return stream.hex_digest();
}

bool same_hex_text(std::string_view a, std::string_view b) {
  return text::equals_ignoring_ascii_case(a, b);
}

}  // namespace talvora::updater
