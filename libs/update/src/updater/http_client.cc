#include "updater/http_client.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/prefer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "text/ascii.h"
#include "updater/curl_library.h"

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

// Large buffers fill faster with fewer page faults; only a hint to the kernel.
void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The state of one transfer, shared by the callbacks.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t cap = 0;
  Bytes body;
  bool sized = false;  // reserved for the announced length
  std::size_t announced = 0;
  const HttpClient::Progress* progress = nullptr;
  BodyObserver* observe = nullptr;
  bool block_has_location = false;  // the current header block names a Location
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
    transfer.final_headers = false;
    return length;
  }
  if (line != "\r\n" && line != "\n") {
    if (is_header_named(line, "location")) transfer.block_has_location = true;
    return length;
  }

  long status = 0;
  curl_library()->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status / 100 == 1) return length;
  if (is_followed_redirect(status) && transfer.block_has_location) return length;
  transfer.final_headers = true;
  if (status < 200 || status > 299) {
    transfer.failure = FetchFailure{FetchFault::Status, status};
    return 0;
  }
  curl_off_t announced = -1;
  curl_library()->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer.cap) {
    transfer.failure = FetchFailure{FetchFault::AnnouncedTooLarge};
    return 0;
  }
  if (announced > 0) transfer.announced = static_cast<std::size_t>(announced);
  // Sized once when the length is known, so the body is never copied.
  if (announced > 0) {
    try {
      if (transfer.observe && !transfer.body.empty()) transfer.observe->settle();
      transfer.body.reserve(static_cast<std::size_t>(announced));
      advise_huge_pages(transfer.body.data(), transfer.body.capacity());
      transfer.sized = true;
    } catch (const std::bad_alloc&) {
      transfer.failure = FetchFailure{FetchFault::BodyRead};
      return 0;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body of a redirect that is being followed is no part of the build.
  if (!transfer.final_headers) return length;
  if (transfer.body.size() + length > transfer.cap) {
    transfer.failure = FetchFailure{FetchFault::TooLarge};
    return 0;
  }
  // No exception may cross libcurl's C frames.
  try {
    // A body longer than announced makes the storage move: the observer must
    // stop reading it first.
    if (transfer.body.size() + length > transfer.body.capacity()) {
      transfer.sized = false;
      if (transfer.observe) transfer.observe->settle();
    }
    transfer.body.insert(transfer.body.end(), data, data + length);
    if (transfer.observe) transfer.observe->grown(transfer.body, transfer.sized);
    if (transfer.progress && *transfer.progress) {
      (*transfer.progress)(transfer.body.size(), transfer.announced);
    }
  } catch (const std::bad_alloc&) {
    transfer.failure = FetchFailure{FetchFault::BodyRead};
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
  Transfer transfer;
  // The observer may be reading the body from another thread: on every way
  // out it lets go before the body is freed (declared after it, so it runs
  // first).
  struct LetGo {
    BodyObserver* observe;
    ~LetGo() {
      if (observe) observe->abandon();
    }
  } let_go{observe};
  transfer.curl = curl.get();
  transfer.cap = cap;
  transfer.observe = observe;
  transfer.progress = &progress;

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
  if (code != CURLE_OK) {
    return FetchFailure{transfer.final_headers ? FetchFault::BodyRead : FetchFault::NoResponse};
  }
  long status = 0;
  library->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return FetchFailure{FetchFault::Status, status};
  if (observe) {
    observe->settle();
    let_go.observe = nullptr;
  }
  return std::move(transfer.body);
}

asio::awaitable<FetchOutcome> fetch_in_background(std::shared_ptr<const HttpClient> client,
                                                  std::string url, std::size_t cap,
                                                  std::shared_ptr<BodyObserver> observe,
                                                  HttpClient::Progress progress) {
  using Done = asio::experimental::concurrent_channel<void(asio::error_code, FetchOutcome)>;
  auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<Done>(executor, 1);
  // The tracked executor keeps the caller's runtime from running out of work
  // while only this thread is busy.
  auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  // The thread lets go of the channel and the work guard, both of the
  // runtime, when it ends; it is joined before this returns, so it never
  // outlives the runtime.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } downloader;
  try {
    downloader.thread = std::thread([client, url, cap, observe, progress, done, work]() mutable {
      done->try_send(asio::error_code{}, client->get(url, cap, observe.get(), progress));
    });
  } catch (const std::system_error&) {
    co_return FetchFailure{FetchFault::NoResponse};
  }
  auto [error, outcome] =
      co_await done->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return FetchFailure{FetchFault::NoResponse};
  co_return std::move(outcome);
}

}  // namespace talvora::updater
