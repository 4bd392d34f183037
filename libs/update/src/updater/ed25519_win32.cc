#include "updater/ed25519_check.h"

#include <gcrypt.h>

#include <climits>
#include <memory>
#include <string>

namespace talvora::updater {
namespace {

struct SexpDeleter {
  void operator()(gcry_sexp_t sexp) const { ::gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// libgcrypt must be initialised once before its first use. The check runs on
// public data only, so its secure memory is not wanted.
bool library_ready() {
  static const bool ready = [] {
    if (!::gcry_check_version(GCRYPT_VERSION)) return false;
    ::gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    ::gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

std::string reason_of(gcry_error_t error) { return ::gcry_strerror(error); }

Sexp build(gcry_error_t& error, const char* format, auto... arguments) {
  gcry_sexp_t built = nullptr;
  error = ::gcry_sexp_build(&built, nullptr, format, arguments...);
  return Sexp(error ? nullptr : built);
}

}  // namespace

VoidResult check_ed25519_signature(std::span<const unsigned char, 32> public_key,
                                   std::span<const unsigned char> message,
                                   std::span<const unsigned char, 64> signature) {
  if (!library_ready()) {
    return Error{"Ed25519 cryptographic signature mismatch: libgcrypt could not be initialised"};
  }
  gcry_error_t error = 0;
  // %b takes an int length followed by the bytes.
  const Sexp key = build(error, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                         static_cast<int>(public_key.size()), public_key.data());
  if (!key) return Error{"Invalid Ed25519 verifying key point: " + reason_of(error)};
  if (const gcry_error_t invalid = ::gcry_pk_testkey(key.get())) {
    return Error{"Invalid Ed25519 verifying key point: " + reason_of(invalid)};
  }
  const Sexp value = build(error, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                           signature.data() + 32);
  if (!value) return Error{"Ed25519 cryptographic signature mismatch: " + reason_of(error)};
  if (message.size() > static_cast<std::size_t>(INT_MAX)) {
    return Error{"Ed25519 cryptographic signature mismatch: message too long"};
  }
  const Sexp data = build(error, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data());
  if (!data) return Error{"Ed25519 cryptographic signature mismatch: " + reason_of(error)};
  if (const gcry_error_t mismatch = ::gcry_pk_verify(value.get(), data.get(), key.get())) {
    return Error{"Ed25519 cryptographic signature mismatch: " + reason_of(mismatch)};
  }
  return Ok{};
}

}  // namespace talvora::updater
