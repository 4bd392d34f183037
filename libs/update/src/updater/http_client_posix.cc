#include "updater/http_client.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/ascii.h"
#include "updater/body_buffer.h"
#include "updater/curl_library.h"
#include "updater/redirect_target.h"

namespace talvora::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_library()->easy_cleanup(curl); }
};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_header_named(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return text::equals_ignoring_ascii_case(line.substr(0, name.size()), name);
}

// A header's value without the optional white space around it and the line end.
std::string header_value(std::string_view rest) {
  const std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = rest.find_last_not_of(" \t\r\n");
  return std::string(rest.substr(first, last + 1 - first));
}

// The state of one transfer, shared by the callbacks.
struct Transfer {
  Transfer(CURL* handle, std::size_t cap, BodyObserver* observe,
           const HttpClient::Progress& progress)
      : curl(handle), body(cap, observe, progress) {}

  CURL* curl;
  BodyBuffer body;
  bool block_has_location = false;  // the current header block names a Location
  std::string location;             // its value
  bool final_headers = false;       // the headers of the final response have ended
  std::optional<FetchFailure> failure;
};

// Called once per header line, for every response of the redirect chain. At
// the end of the final response's headers the status and the announced length
// are checked, before any of the body is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.block_has_location = false;
    transfer.location.clear();
    transfer.final_headers = false;
    return length;
  }
  if (line != "\r\n" && line != "\n") {
    if (is_header_named(line, "location")) {
      transfer.block_has_location = true;
      transfer.location = header_value(line.substr(std::string_view("location:").size()));
    }
    return length;
  }

  long status = 0;
  curl_library()->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status / 100 == 1) return length;
  if (is_followed_redirect(status) && transfer.block_has_location) {
    // libcurl would pass over a Location it cannot follow (an empty one) or
    // mend it (a space): the rule is the WinHTTP client's.
    char* current = nullptr;
    curl_library()->easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &current);
    if (!current || !redirect_target(current, transfer.location)) {
      transfer.failure = FetchFailure{FetchFault::NoResponse, 0, kRedirectUnresolvable};
      return 0;
    }
    return length;
  }
  transfer.final_headers = true;
  if (status < 200 || status > 299) {
    transfer.failure = FetchFailure{FetchFault::Status, status};
    return 0;
  }
  curl_off_t announced = -1;
  curl_library()->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (const auto fault = transfer.body.expect(announced)) {
    transfer.failure = FetchFailure{*fault};
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body of a redirect that is being followed is no part of the build.
  if (!transfer.final_headers) return length;
  if (const auto fault =
          transfer.body.append({reinterpret_cast<const unsigned char*>(data), length})) {
    transfer.failure = FetchFailure{*fault};
    return 0;
  }
  return length;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Settings{}) {}

HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {}

FetchOutcome HttpClient::get(const std::string& url, std::size_t cap, BodyObserver* observe,
                             const Progress& progress) const {
  const CurlLibrary* library = curl_library();
  if (!library) return FetchFailure{FetchFault::NoResponse, 0, curl_library_failure()};
  std::unique_ptr<CURL, EasyDeleter> curl(library->easy_init());
  if (!curl) return FetchFailure{FetchFault::NoResponse};
  Transfer transfer(curl.get(), cap, observe, progress);

  CURL* c = curl.get();
  library->easy_setopt(c, CURLOPT_URL, url.c_str());
  library->easy_setopt(c, CURLOPT_HTTPGET, 1L);
  library->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  library->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  library->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  library->easy_setopt(c, CURLOPT_MAXREDIRS, settings_.max_redirects);
  library->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  library->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_seconds);
  library->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_bytes_per_second);
  library->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_seconds);
  if (!settings_.ca_file.empty())
    library->easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file.c_str());
  library->easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
  library->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  library->easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  library->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  library->easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = library->easy_perform(c);
  if (transfer.failure) return *transfer.failure;
  long status = 0;
  library->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return FetchFailure{FetchFault::NoResponse, 0, too_many_redirects(settings_.max_redirects)};
  }
  // The first address is HTTP or HTTPS: a protocol refused is a redirect's.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && is_followed_redirect(status)) {
    return FetchFailure{FetchFault::NoResponse, 0, kRedirectNotHttps};
  }
  if (code != CURLE_OK) {
    return FetchFailure{transfer.final_headers ? FetchFault::BodyRead : FetchFault::NoResponse};
  }
  if (status < 200 || status > 299) return FetchFailure{FetchFault::Status, status};
  return transfer.body.take();
}

}  // namespace talvora::updater
