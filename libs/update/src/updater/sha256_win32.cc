#include "updater/sha256.h"

#include <windows.h>
// Must follow windows.h.
#include <bcrypt.h>

#include <array>

#include "text/hex.h"

namespace talvora::updater {

// Windows' own CNG: no library to ship for the digest.
struct Sha256Stream::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

namespace {

// Opened once and kept for the process: a provider is costly to open.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return provider;
}

}  // namespace

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  failed_ = provider == nullptr ||
            !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const unsigned char> part) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t kMaxPart = 1U << 30;
  while (!failed_ && !part.empty()) {
    const auto size = std::min(part.size(), kMaxPart);
    // CNG's signature is not const-correct; it does not write the input.
    auto* bytes = const_cast<unsigned char*>(part.data());
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, bytes, static_cast<ULONG>(size), 0))) {
      failed_ = true;
    }
    part = part.subspan(size);
  }
}

std::string Sha256Stream::hex_digest() {
  std::array<unsigned char, 32> digest{};
  if (failed_ || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(),
                                                  static_cast<ULONG>(digest.size()), 0))) {
    return {};
  }
  failed_ = true;
  return text::hex_lower(digest);
}

}  // namespace talvora::updater
