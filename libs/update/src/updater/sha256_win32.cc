#include "updater/sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "text/hex.h"

namespace talvora::updater {
namespace {

constexpr ULONG kDigestSize = 32;

// Opened once and kept for the process: opening a provider is the costly step.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256Stream::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  failed_ = provider == nullptr ||
            !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() {
  if (state_->hash) ::BCryptDestroyHash(state_->hash);
}

void Sha256Stream::update(std::span<const unsigned char> part) {
  // CNG takes lengths as ULONG (32 bits on Windows).
  while (!failed_ && !part.empty()) {
    const std::size_t length = std::min<std::size_t>(part.size(), ULONG_MAX);
    // BCryptHashData does not write to its input; the parameter is just not const.
    auto* data = const_cast<PUCHAR>(part.data());
    if (!BCRYPT_SUCCESS(::BCryptHashData(state_->hash, data, static_cast<ULONG>(length), 0)))
      failed_ = true;
    part = part.subspan(length);
  }
}

std::string Sha256Stream::hex_digest() {
  unsigned char digest[kDigestSize];
  if (failed_ || !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest, kDigestSize, 0))) return {};
  failed_ = true;
  return text::hex_lower(digest);
}

}  // namespace talvora::updater
