/*
 * Makes an Ed25519 key pair and signs with it through libgcrypt, whose keys and signatures are
 * nested S-expressions. The constructor readies the library, then stores the whole generated pair.
 * `public_hex` and `sign_hex` each pick their half out of it by name, and `bytes_of` extracts the
 * raw values that become hex text.
 */
#include <gcrypt.h>

#include <stdexcept>

#include "support/signing_key.h"

namespace talvora::updater::testing {
namespace {

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// The bytes of the named value inside `sexp`, e.g. "q" or "r".
std::string bytes_of(gcry_sexp_t sexp, const char* name) {
  const Sexp found(gcry_sexp_find_token(sexp, name, 0));
  if (!found) throw std::runtime_error(std::string("no ") + name);
  std::size_t size = 0;
  // Element 0 is the name itself and element 1 its value. The pointer leads into `found` and the
  // data has no terminator, so it is copied by length before `found` is released.
  const char* data = gcry_sexp_nth_data(found.get(), 1, &size);
  if (!data) throw std::runtime_error(std::string("empty ") + name);
  return std::string(data, size);
}

std::string hex_text(const std::string& bytes) {
  return hex_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

struct SigningKey::Key {
  Sexp pair;
};

SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  // Set up as the program sets it up, whichever comes first.
  gcry_check_version(GCRYPT_VERSION);
  // Set-up that has already been completed is left as it is; secure memory can only be turned off
  // before the library is declared ready.
  if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
  gcry_sexp_t parameters = nullptr;
  gcry_sexp_t pair = nullptr;
  // Both calls return zero on success, and the pair is generated only if the parameters could be
  // built. Releasing a null expression does nothing, so one clean-up serves both failures.
  if (gcry_sexp_build(&parameters, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") ||
      gcry_pk_genkey(&pair, parameters)) {
    gcry_sexp_release(parameters);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  gcry_sexp_release(parameters);
  key_->pair.reset(pair);
}

SigningKey::~SigningKey() = default;

std::string SigningKey::public_hex() const {
  const Sexp public_key(gcry_sexp_find_token(key_->pair.get(), "public-key", 0));
  if (!public_key) throw std::runtime_error("no public key");
  return hex_text(bytes_of(public_key.get(), "q"));
}

std::string SigningKey::sign_hex(std::string_view message) const {
  const Sexp private_key(gcry_sexp_find_token(key_->pair.get(), "private-key", 0));
  gcry_sexp_t data = nullptr;
  gcry_sexp_t signature = nullptr;
  // The checks run in this order because signing needs both the private half and the built data.
  // `%b` reads an int length and then a pointer, hence the cast.
  if (!private_key ||
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) ||
      gcry_pk_sign(&signature, data, private_key.get())) {
    gcry_sexp_release(data);
    throw std::runtime_error("signing failed");
  }
  gcry_sexp_release(data);
  const Sexp owned(signature);
  const std::string r = bytes_of(owned.get(), "r");
  const std::string s = bytes_of(owned.get(), "s");
  // An Ed25519 signature is R followed by S, 32 bytes each, so the result has 128 hex digits; a
  // part of another length would shift that layout.
  if (r.size() != 32 || s.size() != 32) throw std::runtime_error("unexpected signature form");
  return hex_text(r) + hex_text(s);
}

}  // namespace talvora::updater::testing
