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

// libgcrypt must be initialised once before its first use, unless the
// program already did. The check runs on public data only, so its secure
// memory is not wanted (turning it off later would free memory it holds
// with the wrong allocator).
bool library_ready() {
  static const bool ready = [] {
    if (!::gcry_check_version(GCRYPT_VERSION)) return false;
    if (!::gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ::gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      ::gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  return ready;
}

std::string reason_of(gcry_error_t error) { return ::gcry_strerror(error); }

struct MpiDeleter {
  void operator()(gcry_mpi_t mpi) const { ::gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiDeleter>;

Mpi mpi_of_hex(const char* hex) {
  gcry_mpi_t value = nullptr;
  ::gcry_mpi_scan(&value, GCRYMPI_FMT_HEX, hex, 0, nullptr);
  return Mpi(value);
}

Mpi new_mpi() { return Mpi(::gcry_mpi_new(256)); }

// Whether the 32 bytes encode a point of the curve (RFC 8032, 5.1.3): y
// below p, and x^2 = (y^2 - 1) / (d y^2 + 1) has a root, which is not 0 when
// the sign bit is set. libgcrypt 1.10 does not check this itself: its
// arithmetic on a point off the curve ends the process (a "mulm_25519"
// bug report and abort), so the key is checked here before it is used.
bool is_curve_point(std::span<const unsigned char, 32> encoded) {
  unsigned char big_endian[32];
  for (std::size_t i = 0; i < 32; ++i) big_endian[i] = encoded[31 - i];
  const bool sign = (big_endian[0] & 0x80) != 0;
  big_endian[0] &= 0x7f;
  gcry_mpi_t scanned = nullptr;
  if (::gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, big_endian, sizeof big_endian, nullptr)) {
    return false;
  }
  const Mpi y(scanned);
  const Mpi p = mpi_of_hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED");
  const Mpi d = mpi_of_hex("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3");
  if (!p || !d || ::gcry_mpi_cmp(y.get(), p.get()) >= 0) return false;

  const Mpi one(::gcry_mpi_set_ui(nullptr, 1));
  const Mpi y2 = new_mpi(), u = new_mpi(), v = new_mpi(), w = new_mpi(), e = new_mpi();
  ::gcry_mpi_mulm(y2.get(), y.get(), y.get(), p.get());
  ::gcry_mpi_subm(u.get(), y2.get(), one.get(), p.get());  // y^2 - 1
  ::gcry_mpi_mulm(v.get(), d.get(), y2.get(), p.get());
  ::gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());  // d y^2 + 1, never 0
  if (::gcry_mpi_cmp_ui(u.get(), 0) == 0) return !sign;   // x = 0
  if (!::gcry_mpi_invm(w.get(), v.get(), p.get())) return false;
  ::gcry_mpi_mulm(w.get(), u.get(), w.get(), p.get());  // x^2
  // Euler's criterion: a square exactly when w^((p-1)/2) = 1.
  ::gcry_mpi_sub_ui(e.get(), p.get(), 1);
  ::gcry_mpi_rshift(e.get(), e.get(), 1);
  ::gcry_mpi_powm(w.get(), w.get(), e.get(), p.get());
  return ::gcry_mpi_cmp_ui(w.get(), 1) == 0;
}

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
  if (!is_curve_point(public_key)) {
    return Error{"Invalid Ed25519 verifying key point: not a point of the curve"};
  }
  gcry_error_t error = 0;
  // %b takes an int length followed by the bytes.
  const Sexp key = build(error, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                         static_cast<int>(public_key.size()), public_key.data());
  if (!key) return Error{"Invalid Ed25519 verifying key point: " + reason_of(error)};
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
