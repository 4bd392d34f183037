#include "updater/http_client.h"

#include <system_error>
#include <thread>
#include <utility>

#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/prefer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace talvora::updater {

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
