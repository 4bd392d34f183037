/*
 * Loads libcurl on first use, resolves the functions the updater calls and initialises the library
 * before handing out the table. A failure at any of these steps yields null and stores a reason,
 * which can be asked for afterwards. Both the table and the failure last for the life of the
 * process.
 */
#include "updater/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "updater/library_symbol.h"

namespace talvora::updater {
namespace {

std::string& load_failure() {
  static std::string reason;
  return reason;
}

const CurlLibrary* load() {
  // The soname that the development headers belong to; never unloaded.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, and its text can be overwritten by later calls, so it is copied
    // into the string at once.
    const char* reason = ::dlerror();
    load_failure() = reason ? reason : "libcurl.so.4 could not be loaded";
    return nullptr;
  }
  static CurlLibrary library;
  // Kept out of the table because it is needed only here.
  decltype(&::curl_global_init) global_init = nullptr;
  const bool complete = resolve_symbol(handle, "curl_global_init", global_init) &&
                        resolve_symbol(handle, "curl_easy_init", library.easy_init) &&
                        resolve_symbol(handle, "curl_easy_setopt", library.easy_setopt) &&
                        resolve_symbol(handle, "curl_easy_perform", library.easy_perform) &&
                        resolve_symbol(handle, "curl_easy_getinfo", library.easy_getinfo) &&
                        resolve_symbol(handle, "curl_easy_cleanup", library.easy_cleanup) &&
                        resolve_symbol(handle, "curl_url", library.url) &&
                        resolve_symbol(handle, "curl_url_set", library.url_set) &&
                        resolve_symbol(handle, "curl_url_get", library.url_get) &&
                        resolve_symbol(handle, "curl_url_cleanup", library.url_cleanup) &&
                        resolve_symbol(handle, "curl_free", library.free);
  if (!complete) {
    load_failure() = "libcurl.so.4 lacks a function the updater needs";
    return nullptr;
  }
  // Runs inside the static initialisation in curl_library, so it happens once even when several
  // threads ask first.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    load_failure() = "libcurl could not be initialised";
    return nullptr;
  }
  return &library;
}

}  // namespace

const CurlLibrary* curl_library() {
  static const CurlLibrary* const library = load();
  return library;
}

// Calling curl_library first makes sure loading has been tried before the reason is read.
std::string curl_library_failure() { return curl_library() ? std::string() : load_failure(); }

}  // namespace talvora::updater
