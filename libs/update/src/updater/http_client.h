#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "updater/bytes.h"

namespace talvora::updater {

// Why a capped download produced no body.
enum class FetchFault {
  NoResponse,         // no final response: connection, TLS, redirect or protocol failure
  Status,             // the final status is not 2xx
  AnnouncedTooLarge,  // Content-Length is over the cap; nothing of the body was read
  Refused,            // the observer refused the announced length; nothing of the body was read
  TooLarge,           // the body grew over the cap while it was read
  BodyRead,           // the body broke off or timed out after a 2xx status
};

struct FetchFailure {
  FetchFailure(FetchFault why, long code = 0, std::string cause = {})
      : fault(why), status(code), detail(std::move(cause)) {}
  FetchFault fault;
  long status = 0;     // the final status code, for Status
  std::string detail;  // why, where the cause is worth telling (a library that cannot
                       // load, a redirect refused)
};

// The details of a redirect refused, alike from both clients.
inline constexpr const char* kRedirectNotHttps = "redirect to a non-HTTPS address refused";
inline constexpr const char* kRedirectUnresolvable =
    "redirect refused: its Location cannot be resolved";
inline std::string too_many_redirects(long max_redirects) {
  return "more than " + std::to_string(max_redirects) + " redirects";
}

using FetchOutcome = std::variant<Bytes, FetchFailure>;

// Follows the body on the downloading thread while it is appended to.
class BodyObserver {
 public:
  virtual ~BodyObserver() = default;
  // The final response announced a body of `length` bytes (more than 0),
  // none of which has been read: false ends the transfer there.
  virtual bool announced(std::size_t length) {
    (void)length;
    return true;
  }
  // `body` is every byte received so far. Its storage neither moves nor goes
  // away before `settle` or `abandon` is called, so the observer may read it
  // from another thread meanwhile. `sized` tells that the storage already has
  // room for the whole announced body and so will not have to move.
  virtual void grown(std::span<const unsigned char> body, bool sized) = 0;
  // The storage is about to move or the transfer has ended well: returns once
  // every byte reported so far has been taken in; the storage is not read
  // afterwards.
  virtual void settle() = 0;
  // The transfer failed and the storage is about to be freed: returns once
  // it is no longer read. What was taken in no longer matters.
  virtual void abandon() = 0;
};

// The update's HTTP(S) client: plain GET, no compression, redirects only to
// HTTPS. Shared by every update task; each request has its own connection.
class HttpClient {
 public:
  struct Settings {
    long connect_timeout_seconds = 30;
    long low_speed_bytes_per_second = 1024;  // abort when slower than this ...
    long low_speed_seconds = 60;             // ... for this long
    long max_redirects = 5;
    std::string ca_file;  // trusted roots in PEM; empty for the system's
  };

  HttpClient();
  explicit HttpClient(Settings settings);

  // Blocks until the body is complete or the transfer fails. The body never
  // grows beyond `cap` bytes: a larger announced length ends the transfer
  // before the body, a larger body ends it at the frame that crosses the cap.
  // `observe`, if given, follows the body and is settled or abandoned before
  // this returns.
  // `progress`, if given, is called on the downloading thread after each
  // appended frame with the bytes so far and the announced length (0 when
  // none was announced).
  using Progress = std::function<void(std::size_t received, std::size_t announced)>;
  FetchOutcome get(const std::string& url, std::size_t cap, BodyObserver* observe = nullptr,
                   const Progress& progress = {}) const;

 private:
  Settings settings_;
};

// `client->get` on a thread of its own, so that the runtime's workers keep
// running while the download blocks; resumes on the caller's executor once
// the thread has ended.
asio::awaitable<FetchOutcome> fetch_in_background(std::shared_ptr<const HttpClient> client,
                                                  std::string url, std::size_t cap,
                                                  std::shared_ptr<BodyObserver> observe = {},
                                                  HttpClient::Progress progress = {});

}  // namespace talvora::updater
