#include "updater/http_client.h"

#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "text/wide.h"
#include "updater/body_buffer.h"
#include "updater/redirect_target.h"

namespace talvora::updater {
namespace {

struct HandleCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr DWORD kReadSize = 512 * 1024;

bool is_followed_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

DWORD milliseconds_of(long seconds) {
  if (seconds <= 0) return 0;  // no limit
  return seconds >= LONG_MAX / 1000 ? INFINITE : static_cast<DWORD>(seconds * 1000);
}

// The system's proxy settings (Windows 8.1 and later), or the WinHTTP ones
// where automatic settings are not to be had.
Handle open_session(const HttpClient::Settings& settings) {
  // No agent name: the request carries nothing the client does not need.
  Handle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return session;
  const auto connect = static_cast<int>(milliseconds_of(settings.connect_timeout_seconds));
  // A receive that waits this long has seen nothing for the whole low-speed
  // period; slower trickles are caught while reading.
  const auto receive = static_cast<int>(milliseconds_of(settings.low_speed_seconds));
  ::WinHttpSetTimeouts(session.get(), connect, connect, connect, receive);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // before TLS 1.3 was known
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof protocols);
  }
  return session;
}

// One request with its connection, sent and with its response head received.
struct Exchange {
  Handle connection;
  Handle request;
};

std::optional<Exchange> send_request(HINTERNET session, const std::string& url) {
  const std::wstring address = text::wide_of(url);
  if (address.empty()) return std::nullopt;
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  // User names and passwords in the address are never sent.
  if (parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0) return std::nullopt;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target = target.substr(0, target.find(L'#'));
  if (target.empty()) target = L"/";

  Exchange exchange;
  exchange.connection.reset(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!exchange.connection) return std::nullopt;
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  exchange.request.reset(::WinHttpOpenRequest(exchange.connection.get(), L"GET", target.c_str(),
                                              nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!exchange.request) return std::nullopt;
  HINTERNET request = exchange.request.get();
  // Redirects are followed here, where their target can be checked.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    return std::nullopt;
  }
  return exchange;
}

// A header of the response head as text (empty when it is given empty), or
// nothing when it is absent.
std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  if (::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                            &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::wstring();
  }
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  if (size == 0) return std::wstring();
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The announced length, or -1 when there is none or it cannot be read.
std::int64_t announced_length(HINTERNET request) {
  const std::optional<std::wstring> value = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!value) return -1;
  const std::string digits = text::utf8_of(*value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error == std::errc::result_out_of_range) return INT64_MAX;  // over any cap
  if (error != std::errc{} || end != digits.data() + digits.size()) return -1;
  return length > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                        : static_cast<std::int64_t>(length);
}

// Ends a transfer that moves fewer than `bytes_per_second` for `seconds` on
// end, as libcurl's low-speed limit does on Linux.
class SpeedWatch {
 public:
  SpeedWatch(long bytes_per_second, long seconds)
      : minimum_(bytes_per_second), period_(std::chrono::seconds(seconds)) {}

  // False once the transfer has been too slow for the whole period.
  bool keeps_up(std::size_t total) {
    if (minimum_ <= 0 || period_.count() <= 0) return true;
    const auto now = Clock::now();
    const auto elapsed = now - since_;
    if (elapsed < period_) return true;
    const double rate =
        static_cast<double>(total - total_then_) / std::chrono::duration<double>(elapsed).count();
    if (rate < static_cast<double>(minimum_)) return false;
    since_ = now;
    total_then_ = total;
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  long minimum_;
  Clock::duration period_;
  Clock::time_point since_ = Clock::now();
  std::size_t total_then_ = 0;
};

}  // namespace

HttpClient::HttpClient() : HttpClient(Settings{}) {}

HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {}

FetchOutcome HttpClient::get(const std::string& url, std::size_t cap, BodyObserver* observe,
                             const Progress& progress) const {
  BodyBuffer body(cap, observe, progress);
  // WinHTTP trusts the system's certificate store only; a root of our own
  // is not supported, and widening trust to the store instead is no option.
  if (!settings_.ca_file.empty()) return FetchFailure{FetchFault::NoResponse};
  const Handle session = open_session(settings_);
  if (!session) return FetchFailure{FetchFault::NoResponse};

  std::string address = url;
  std::optional<Exchange> exchange;
  DWORD status = 0;
  for (long redirects = 0;; ++redirects) {
    exchange = send_request(session.get(), address);
    if (!exchange) return FetchFailure{FetchFault::NoResponse};
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(
            exchange->request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return FetchFailure{FetchFault::NoResponse};
    }
    const auto location = header(exchange->request.get(), WINHTTP_QUERY_LOCATION);
    if (!is_followed_redirect(status) || !location) break;
    // Redirects lead only to HTTPS, and only so far.
    if (redirects >= settings_.max_redirects) {
      return FetchFailure{FetchFault::NoResponse, 0, too_many_redirects(settings_.max_redirects)};
    }
    const auto next = redirect_target(address, text::utf8_of(*location));
    if (!next) return FetchFailure{FetchFault::NoResponse, 0, kRedirectUnresolvable};
    if (!next->starts_with("https://")) {
      return FetchFailure{FetchFault::NoResponse, 0, kRedirectNotHttps};
    }
    address = *next;
  }
  if (status < 200 || status > 299)
    return FetchFailure{FetchFault::Status, static_cast<long>(status)};

  HINTERNET request = exchange->request.get();
  const std::int64_t announced = announced_length(request);
  if (const auto fault = body.expect(announced)) return FetchFailure{*fault};

  std::vector<unsigned char> part;
  try {
    part.resize(kReadSize);
  } catch (const std::bad_alloc&) {
    return FetchFailure{FetchFault::BodyRead};
  }
  SpeedWatch watch(settings_.low_speed_bytes_per_second, settings_.low_speed_seconds);
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request, part.data(), kReadSize, &read)) {
      return FetchFailure{FetchFault::BodyRead};
    }
    if (read == 0) break;
    if (const auto fault = body.append({part.data(), read})) return FetchFailure{*fault};
    if (!watch.keeps_up(body.size())) return FetchFailure{FetchFault::BodyRead};
  }
  // A body that ends short of its announced length broke off.
  if (announced > 0 && body.size() != static_cast<std::uint64_t>(announced)) {
    return FetchFailure{FetchFault::BodyRead};
  }
  return body.take();
}

}  // namespace talvora::updater
