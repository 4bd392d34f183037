#include "ui/hud_server.h"

namespace talvora {

asio::awaitable<Error> run_hud_server(std::shared_ptr<const ClusterEngine>, std::uint16_t,
                                      std::shared_ptr<const std::string>) {
  co_return Error{"the Web HUD is not available in this build"};
}

}  // namespace talvora
