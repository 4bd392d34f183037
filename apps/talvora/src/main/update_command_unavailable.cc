#include <iostream>

#include "main/update_command.h"

// Builds without a self-update for their platform yet.

namespace talvora::console {

asio::awaitable<int> run_update_command(std::string) {
  std::cerr << "[OTA UPDATER] Self-update is not available in this build\n";
  std::cerr.flush();
  co_return 1;
}

}  // namespace talvora::console
