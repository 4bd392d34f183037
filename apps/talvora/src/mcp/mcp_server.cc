#include "mcp/mcp_server.h"

namespace talvora {

asio::awaitable<void> run_mcp_server(std::shared_ptr<const ClusterEngine>,
                                     std::shared_ptr<const std::string>) {
  co_return;
}

}  // namespace talvora
