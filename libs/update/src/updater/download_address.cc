#include "updater/download_address.h"

#include <memory>
#include <string>

#include "updater/curl_library.h"

namespace talvora::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_library()->url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_library()->free(text); }
};

}  // namespace

bool is_allowed_download_url(std::string_view url) {
  // A NUL would end the text that the URL parser and the client see.
  if (url.find('\0') != std::string_view::npos) return false;
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) return false;

  const CurlLibrary* curl = curl_library();
  if (!curl) return false;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl->url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl->url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;

  char* raw = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, TextDeleter> scheme(raw);
  if (https) return std::string_view(scheme.get()) == "https";
  if (std::string_view(scheme.get()) != "http") return false;

  raw = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, TextDeleter> host(raw);
  const std::string_view name(host.get());
  return name == "127.0.0.1" || name == "localhost";
}

}  // namespace talvora::updater
