#include "main/update_command.h"

// Builds without a self-update for their platform yet.

namespace talvora::console {

asio::awaitable<Result<bool>> run_update_command(std::string) {
  co_return Error{"Self-update is not available in this build"};
}

}  // namespace talvora::console
