#include "updater/sha256.h"

// The one-shot and streaming digest functions, unlike the EVP interface, do
// not pull in OpenSSL's provider tables, which every run of the program would
// relocate at start-up (the node id is a SHA-256 too).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "text/hex.h"

namespace talvora::updater {

struct Sha256Stream::State {
  SHA256_CTX context;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  failed_ = SHA256_Init(&state_->context) != 1;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const unsigned char> part) {
  if (!failed_ && SHA256_Update(&state_->context, part.data(), part.size()) != 1) failed_ = true;
}

std::string Sha256Stream::hex_digest() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (failed_ || SHA256_Final(digest, &state_->context) != 1) return {};
  failed_ = true;
  return text::hex_lower(digest);
}

}  // namespace talvora::updater
