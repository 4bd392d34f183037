#include "mcp/mcp_server.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <string_view>
#include <variant>

#include "mcp/json_rpc_request.h"
#include "mcp/json_rpc_response.h"
#include "mcp/large_blocks.h"
#include "mcp/line_reader.h"
#include "mcp/request_handler.h"
#include "mcp/tool_result_cache.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "text/write_all.h"

namespace talvora::mcp {
namespace {

// An assistant that sends its next request as soon as it has read a reply
// gets it served by a thread that is still running: waking a sleeping one
// costs tens of microseconds on a virtual machine, several times the work of
// an answer.
constexpr std::chrono::microseconds kSpinBeforeSleeping{200};

constexpr std::size_t kKeptReply = 1 << 20;

}  // namespace

void serve_mcp(int input_fd, int output_fd, const engine::ClusterEngine& engine,
               const std::string& node_id) {
  give_large_blocks_back();
  LineReader reader(input_fd, kSpinBeforeSleeping);
  ToolResultCache cache;
  std::string reply;
  while (const std::optional<std::string_view> read = reader.next_line()) {
    std::string_view line = *read;
    if (!text::is_valid_utf8(line)) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty()) continue;

    try {
      auto decoded = decode_json_rpc_line(line);
      if (const DecodeFailure* failure = std::get_if<DecodeFailure>(&decoded)) {
        // The description may quote the line: written before the line goes.
        reply = encode_parse_error(*failure);
        reader.release_lines_handed_out();
      } else {
        // The request owns what it needs; a long line goes before the reply
        // is built.
        reader.release_lines_handed_out();
        JsonRpcRequest& request = std::get<JsonRpcRequest>(decoded);
        const bool notification = !request.id.has_value();
        const JsonRpcResponse response =
            handle_mcp_request(engine, node_id, std::move(request), &cache);
        // A notification is handled but never answered.
        if (notification) continue;
        reply = encode_json_rpc_response(response);
      }
    } catch (const std::exception&) {
      continue;  // out of memory for this line: it gets no reply, the next one may
    }
    reply += '\n';
    // Gives up quietly when the reader has gone; the next read ends the loop.
    text::write_all(output_fd, reply);
    // What a long reply took is not kept for the next one.
    if (reply.capacity() > kKeptReply) std::string().swap(reply);
  }
}

asio::awaitable<void> run_mcp_server(std::shared_ptr<const engine::ClusterEngine> engine,
                                     std::shared_ptr<const std::string> node_id) {
  // The loop owns the main task: each read blocks it until a line arrives, so
  // requests are answered strictly one at a time, in order.
  serve_mcp(STDIN_FILENO, STDOUT_FILENO, *engine, *node_id);
  co_return;
}

}  // namespace talvora::mcp
