#pragma once

#include <curl/curl.h>

#include <string>

namespace talvora::updater {

// The parts of libcurl the updater uses, loaded on first use instead of at
// start-up: linked in, libcurl and its some thirty dependencies would be
// loaded by every run of the program, updating or not.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;  // no type checks: pass long, not int
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// Loaded and initialised once for the process; null when libcurl cannot be
// loaded, which fails every download.
const CurlLibrary* curl_library();

// Why `curl_library` is null (the loader's own text); empty when it is not.
std::string curl_library_failure();

}  // namespace talvora::updater
