/*
 * Carries out the update command: reads the announcement, decodes it, runs the update as a
 * separate task and turns its result into an exit status. The task and the waiting coroutine share
 * a channel that carries one bool, whether the executable was swapped. Failures before the task
 * starts return early through report().
 */
#include "main/update_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "main/read_file_platform.h"
#include "talvora/version.h"
#include "updater/run_update.h"
#include "updater/update_metadata.h"
#include "updater/updater_context.h"

namespace talvora::console {
namespace {

using Outcome = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// No real announcement comes near this; reading stops here.
constexpr std::size_t kAnnouncementCap = 64 * 1024;

std::string source_name(const std::string& source) {
  return source == "-" ? "from standard input" : source;
}

Result<std::string> read_announcement(const std::string& source) {
  std::FILE* file = source == "-" ? stdin : open_for_reading(source);
  if (!file) {
    return Error{"Failed to read update announcement " + source_name(source) + ": " +
                 std::strerror(errno)};
  }
  // The one extra byte tells a full announcement from an oversized one: 65536 bytes pass, while a
  // read of 65537 is refused below.
  std::string text(kAnnouncementCap + 1, '\0');
  errno = 0;
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  // Saved before fclose, which may change errno.
  const int error = std::ferror(file) ? errno : 0;
  // Standard input belongs to the process, so only a file opened here is closed.
  if (file != stdin) std::fclose(file);
  if (error != 0) {
    return Error{"Failed to read update announcement " + source_name(source) + ": " +
                 std::strerror(error)};
  }
  if (got > kAnnouncementCap) {
    return Error{"Update announcement " + source_name(source) +
                 " refused: it is larger than 64 KiB"};
  }
  text.resize(got);
  return text;
}

// Returns 1 so that callers can print the line and give the exit status in one statement; the
// update task uses only the printing.
int report(const std::string& message) {
  updater::write_line(std::cerr, "[OTA UPDATER] " + message);
  return 1;
}

}  // namespace

asio::awaitable<int> run_update_command(std::string announcement) {
  auto text = read_announcement(announcement);
  if (!text) co_return report(text.error().message);
  auto decoded = updater::decode_update_metadata(text.value());
  if (!decoded) {
    co_return report("Invalid update announcement " + source_name(announcement) + ": " +
                     decoded.error().message);
  }

  auto context = std::make_shared<updater::UpdaterContext>();
  context->running_version = std::string(kVersion);

  // The update runs as a task of its own; this one only waits for its end.
  auto executor = co_await asio::this_coro::executor;
  // Room for one result lets the task deliver it without a receiver waiting, so it is kept if the
  // update ends first. Shared ownership keeps the channel alive for both sides.
  auto outcome = std::make_shared<Outcome>(executor, 1);
  asio::co_spawn(
      executor,
      [](std::shared_ptr<const updater::UpdaterContext> shared, updater::UpdateMetadata update,
         std::shared_ptr<Outcome> done) -> asio::awaitable<void> {
        // Stays false if run_update throws, so the exit status is then 1.
        bool swapped = false;
        try {
          swapped = co_await updater::run_update(std::move(shared), std::move(update));
        } catch (const std::exception& error) {
          // A detached task would drop the exception and leave the waiter hanging.
          report(std::string("Update failed unexpectedly: ") + error.what());
        } catch (...) {
          report("Update failed unexpectedly");
        }
        // Reached after success and after a caught exception alike; without it the receive below
        // would never finish.
        done->try_send(asio::error_code{}, swapped);
      }(context, std::move(decoded).value(), outcome),
      asio::detached);

  // as_tuple hands a channel error back as a value instead of throwing it.
  auto [error, swapped] =
      co_await outcome->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  co_return !error && swapped ? 0 : 1;
}

}  // namespace talvora::console
