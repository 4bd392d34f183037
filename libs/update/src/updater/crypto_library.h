#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>

namespace talvora::updater {

// The parts of libcrypto that check a signature, loaded on first use instead
// of at start-up: linked in, libcrypto's tables would be relocated by every
// run of the program, which costs a console command more than its own work.
// SHA-256 does not need them and is linked (see sha256.cc).
struct CryptoLibrary {
  decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_DigestVerifyInit) digest_verify_init;
  decltype(&::EVP_DigestVerify) digest_verify;
  decltype(&::ERR_get_error) err_get_error;
  decltype(&::ERR_clear_error) err_clear_error;
  decltype(&::ERR_error_string_n) err_error_string_n;
};

// Loaded once for the process; null when libcrypto cannot be loaded, which
// fails every signature check.
const CryptoLibrary* crypto_library();

}  // namespace talvora::updater
