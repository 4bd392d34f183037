/*
 * Fills a table of libcrypto functions at run time and hands out one shared pointer to it. The
 * first call loads the library and resolves each entry; later calls return the same answer, a
 * failure included.
 */
#include "updater/crypto_library.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include "updater/library_symbol.h"

namespace talvora::updater {
namespace {

// Stops the build when the headers' major version changes, because the function types come from
// them and must match the loaded library.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname below belongs to OpenSSL 3");

const CryptoLibrary* load() {
  // Never unloaded.
  void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static CryptoLibrary library;
  const bool complete =
      resolve_symbol(handle, "EVP_PKEY_new_raw_public_key", library.pkey_new_raw_public_key) &&
      resolve_symbol(handle, "EVP_PKEY_free", library.pkey_free) &&
      resolve_symbol(handle, "EVP_MD_CTX_new", library.md_ctx_new) &&
      resolve_symbol(handle, "EVP_MD_CTX_free", library.md_ctx_free) &&
      resolve_symbol(handle, "EVP_DigestVerifyInit", library.digest_verify_init) &&
      resolve_symbol(handle, "EVP_DigestVerify", library.digest_verify) &&
      resolve_symbol(handle, "ERR_get_error", library.err_get_error) &&
      resolve_symbol(handle, "ERR_clear_error", library.err_clear_error) &&
      resolve_symbol(handle, "ERR_error_string_n", library.err_error_string_n);
  // One missing symbol rejects the whole table, so callers never get a partly filled one.
  return complete ? &library : nullptr;
}

}  // namespace

const CryptoLibrary* crypto_library() {
  static const CryptoLibrary* const library = load();
  return library;
}

}  // namespace talvora::updater
