#include "main/update_command.h"

namespace talvora {

asio::awaitable<Result<bool>> run_update_command(std::string) {
  co_return Error{"self-update is not available in this build"};
}

}  // namespace talvora
