#include "main/update_command.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "talvora/version.h"
#include "updater/run_update.h"
#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::console {
namespace {

using Outcome = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

Result<std::string> read_announcement(const std::string& source) {
  if (source == "-") {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad()) return Error{"Failed to read update announcement from standard input"};
    return text;
  }
  // The argument is UTF-8 on every platform; a plain string would pass
  // through Windows' ANSI code page and lose non-ASCII names.
  const std::filesystem::path path(std::u8string(source.begin(), source.end()));
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return Error{"Failed to read update announcement " + source + ": " + std::strerror(EISDIR)};
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return Error{"Failed to read update announcement " + source + ": " + std::strerror(errno)};
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return Error{"Failed to read update announcement " + source};
  return text.str();
}

}  // namespace

asio::awaitable<Result<bool>> run_update_command(std::string announcement) {
  auto text = read_announcement(announcement);
  if (!text) co_return text.error();
  auto decoded = updater::decode_update_metadata(text.value());
  if (!decoded) co_return Error{decoded.error().message};

  auto context = std::make_shared<updater::UpdaterContext>();
  context->running_version = std::string(kVersion);

  // The update runs as a task of its own; this one only waits for its end.
  auto executor = co_await asio::this_coro::executor;
  auto outcome = std::make_shared<Outcome>(executor, 1);
  asio::co_spawn(
      executor,
      [](std::shared_ptr<const updater::UpdaterContext> shared, updater::UpdateMetadata update,
         std::shared_ptr<Outcome> done) -> asio::awaitable<void> {
        bool swapped = false;
        try {
          swapped = co_await updater::run_update(std::move(shared), std::move(update));
        } catch (const std::exception& error) {
          // A detached task would drop the exception and leave the waiter hanging.
          std::cerr << "[OTA UPDATER] Background download failed: " << error.what() << '\n';
        }
        done->try_send(asio::error_code{}, swapped);
      }(context, std::move(decoded).value(), outcome),
      asio::detached);

  auto [error, swapped] =
      co_await outcome->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  co_return !error && swapped;
}

}  // namespace talvora::console
