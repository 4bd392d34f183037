#include "updater/curl_library.h"

#include <dlfcn.h>

namespace talvora::updater {
namespace {

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

const CurlLibrary* load() {
  // The soname that the development headers belong to; never unloaded.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static CurlLibrary library;
  decltype(&::curl_global_init) global_init = nullptr;
  const bool complete = resolve(handle, "curl_global_init", global_init) &&
                        resolve(handle, "curl_easy_init", library.easy_init) &&
                        resolve(handle, "curl_easy_setopt", library.easy_setopt) &&
                        resolve(handle, "curl_easy_perform", library.easy_perform) &&
                        resolve(handle, "curl_easy_getinfo", library.easy_getinfo) &&
                        resolve(handle, "curl_easy_cleanup", library.easy_cleanup) &&
                        resolve(handle, "curl_url", library.url) &&
                        resolve(handle, "curl_url_set", library.url_set) &&
                        resolve(handle, "curl_url_get", library.url_get) &&
                        resolve(handle, "curl_url_cleanup", library.url_cleanup) &&
                        resolve(handle, "curl_free", library.free);
  if (!complete || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &library;
}

}  // namespace

const CurlLibrary* curl_library() {
  static const CurlLibrary* const library = load();
  return library;
}

}  // namespace talvora::updater
