#include "mcp/json_rpc_request.h"

#include <algorithm>
#include <utility>

#include "json_text/json_text.h"
#include "mcp/id_echo.h"
#include "mcp/json_scanner.h"
#include "mcp/tool_arguments.h"

namespace talvora::mcp {
namespace {

using nlohmann::json;
using Check = JsonScanner::Check;

constexpr std::string_view kFieldNames[] = {"jsonrpc", "id", "method", "params"};
enum Field { kJsonrpc = 0, kId = 1, kMethod = 2, kParams = 3, kOther = -1 };

// An id echoed from a line longer than this starts with room for the longest
// echo the rest of the line could give, and for the reply around it, so that a
// long one is never copied: not as it grows, nor into the reply. Untouched room
// costs address space only.
constexpr std::size_t kIdRoomFrom = 1 << 20;
// A number's shortest form is at most this many times its text with a comma
// ("1E15," echoes as "1000000000000000.0,"); nothing else grows.
constexpr std::size_t kIdEchoGrowth = 4;
constexpr std::size_t kReplyAroundId = 256;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Walks a request's fields with the scanner and words what is wrong with them.
class RequestDecoder {
 public:
  explicit RequestDecoder(std::string_view line) : scanner_(line) {}

  std::variant<JsonRpcRequest, DecodeFailure> decode() {
    JsonRpcRequest request;
    if (!decode_request(request)) return failure();
    if (request.method == "tools/call" && !params_.empty()) {
      request.params = read_tool_call_params(params_);
    }
    return request;
  }

 private:
  DecodeFailure failure() const {
    DecodeFailure failure{scanner_.failure_reason(), std::nullopt, {}, scanner_.failure_column()};
    if (quoted_) {
      failure.quoted = quoted_;
      failure.after = quoted_after_;
    }
    return failure;
  }

  bool decode_request(JsonRpcRequest& request) {
    scanner_.skip_white_space();
    if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a value");
    bool decoded = false;
    if (scanner_.peek() == '{') {
      decoded = decode_object(request);
    } else if (scanner_.peek() == '[') {
      decoded = decode_array(request);
    } else {
      decoded = invalid_type("struct JsonRpcRequest");
    }
    if (!decoded) return false;
    scanner_.skip_white_space();
    if (!scanner_.at_end()) return scanner_.fail_here("trailing characters");
    return true;
  }

  bool decode_object(JsonRpcRequest& request) {
    scanner_.enter_container();
    bool seen[4] = {};
    for (bool first = true;; first = false) {
      scanner_.skip_white_space();
      if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing an object");
      if (scanner_.peek() == '}') break;
      if (!first) {
        if (scanner_.peek() != ',') return scanner_.fail_here("expected `,` or `}`");
        scanner_.advance();
        scanner_.skip_white_space();
        if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a value");
        if (scanner_.peek() == '}') return scanner_.fail_here("trailing comma");
      }
      if (scanner_.peek() != '"') return scanner_.fail_here("key must be a string");
      std::string key;
      if (!scanner_.string(Check::Content, &key)) return false;
      int field = kOther;
      for (int i = 0; i < 4; ++i) {
        if (key == kFieldNames[i]) field = i;
      }
      if (field != kOther && seen[field]) {
        return scanner_.fail_consumed("duplicate field `" + key + "`");
      }
      if (!scanner_.colon()) return false;
      if (!decode_field(field, request)) return false;
      if (field != kOther) seen[field] = true;
    }
    scanner_.advance();
    if (!seen[kJsonrpc]) return scanner_.fail_consumed("missing field `jsonrpc`");
    if (!seen[kMethod]) return scanner_.fail_consumed("missing field `method`");
    return true;
  }

  // The positional form: [jsonrpc, id, method, params].
  bool decode_array(JsonRpcRequest& request) {
    scanner_.enter_container();
    for (int index = 0; index < 4; ++index) {
      scanner_.skip_white_space();
      if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a list");
      if (scanner_.peek() == ']') {
        scanner_.advance();
        return scanner_.fail_consumed("invalid length " + std::to_string(index) +
                                      ", expected struct JsonRpcRequest with 4 elements");
      }
      if (index > 0) {
        if (scanner_.peek() != ',') return scanner_.fail_here("expected `,` or `]`");
        scanner_.advance();
        scanner_.skip_white_space();
        if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a value");
        if (scanner_.peek() == ']') return scanner_.fail_here("trailing comma");
      }
      if (!decode_field(index, request)) return false;
    }
    scanner_.skip_white_space();
    if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a list");
    if (scanner_.peek() == ']') {
      scanner_.advance();
      return true;
    }
    if (scanner_.peek() == ',') {
      scanner_.advance();
      scanner_.skip_white_space();
      if (!scanner_.at_end() && scanner_.peek() == ']') return scanner_.fail_here("trailing comma");
    }
    return scanner_.fail_here("trailing characters");
  }

  bool decode_field(int field, JsonRpcRequest& request) {
    switch (field) {
      case kJsonrpc:
        return decode_text(&request.jsonrpc);
      case kMethod:
        return decode_text(&request.method);
      case kId: {
        const std::size_t rest = scanner_.text().size() - scanner_.position();
        IdEcho echo(scanner_, rest >= kIdRoomFrom ? kIdEchoGrowth * rest + kReplyAroundId : 0);
        if (!scanner_.value(Check::Content, &echo)) return false;
        request.id = echo.take();
        return true;
      }
      case kParams: {
        // Kept as a span of the line until the method is known.
        scanner_.skip_white_space();
        const std::size_t start = scanner_.position();
        if (!scanner_.value(Check::Content)) return false;
        params_ = scanner_.text().substr(start, scanner_.position() - start);
        return true;
      }
      default:
        return scanner_.value(Check::Grammar);
    }
  }

  bool decode_text(std::string* out) {
    scanner_.skip_white_space();
    if (scanner_.at_end()) return scanner_.fail_here("EOF while parsing a value");
    if (scanner_.peek() == '"') return scanner_.string(Check::Content, out);
    return invalid_type("a string");
  }

  // Reads the value that does not have the expected type, to name it.
  bool invalid_type(std::string_view expected) {
    const std::string tail = ", expected " + std::string(expected);
    std::string found;
    const unsigned char c = scanner_.peek();
    if (c == 'n' || c == 't' || c == 'f') {
      const std::string_view literal = c == 'n' ? "null" : c == 't' ? "true" : "false";
      if (!scanner_.literal(literal)) return false;
      found = c == 'n' ? "null" : "boolean `" + std::string(literal) + "`";
    } else if (c == '"') {
      // Quoted from the line when the description is written.
      const std::size_t start = scanner_.position() + 1;
      if (!scanner_.string(Check::Content, nullptr)) return false;
      quoted_ = scanner_.text().substr(start, scanner_.position() - 1 - start);
      quoted_after_ = tail;
      return scanner_.fail_consumed("invalid type: string ");
    } else if (c == '-' || is_digit(c)) {
      json number;
      if (!scanner_.number(Check::Content, &number)) return false;
      found = number.is_number_float()
                  ? "floating point `" + json_text::shortest_double_text(number.get<double>()) + "`"
                  : "integer `" + json_text::compact_json_text(number) + "`";
    } else if (c == '[') {
      found = "sequence";
    } else if (c == '{') {
      found = "map";
    } else {
      return scanner_.fail_here("expected value");
    }
    return scanner_.fail_consumed("invalid type: " + found + tail);
  }

  // Over the params of a tool call, checked already: its "name" when that is
  // a text and the arguments that tools read, the last of equal names
  // winning. A value of any other kind is kept as null, which reads as absent.
  static json read_tool_call_params(std::string_view text) {
    JsonScanner params_scanner(text);
    JsonScanner& s = params_scanner;
    json params;  // null: a value that is no object has neither
    s.skip_white_space();
    if (s.peek() != '{') return params;
    params = json::object();
    read_members(s, [&](const std::string& name) {
      if (name == "name") {
        params["name"] = s.peek() == '"' ? read_kept_scalar(s) : skip_to_null(s);
      } else if (name == "arguments") {
        params["arguments"] = s.peek() == '{' ? read_tool_arguments(s) : skip_to_null(s);
      } else {
        s.value(Check::Grammar);
      }
    });
    return params;
  }

  static json read_tool_arguments(JsonScanner& s) {
    json arguments = json::object();
    read_members(s, [&](const std::string& name) {
      const auto& names = kToolArgumentNames;
      if (std::find(std::begin(names), std::end(names), name) == std::end(names)) {
        s.value(Check::Grammar);
      } else {
        arguments[name] = read_kept_scalar(s);
      }
    });
    return arguments;
  }

  // Calls `member` with each member's name of the checked object at the
  // scanner, which then stands at the member's value for `member` to read.
  template <typename Member>
  static void read_members(JsonScanner& s, Member&& member) {
    s.advance();
    s.skip_white_space();
    if (s.peek() == '}') {
      s.advance();
      return;
    }
    for (;;) {
      s.skip_white_space();
      std::string name;
      s.string(Check::Content, &name);
      s.colon();
      s.skip_white_space();
      member(name);
      s.skip_white_space();
      const bool closed = s.peek() == '}';
      s.advance();
      if (closed) return;
    }
  }

  // A checked scalar as a generic value; a container as null.
  static json read_kept_scalar(JsonScanner& s) {
    const unsigned char c = s.peek();
    if (c == '[' || c == '{') return skip_to_null(s);
    json value;
    if (c == '"') {
      std::string text;
      s.string(Check::Content, &text);
      value = std::move(text);
    } else if (c == '-' || is_digit(c)) {
      s.number(Check::Content, &value);
    } else {
      value = c == 't' ? json(true) : c == 'f' ? json(false) : json(nullptr);
      s.literal(c == 't' ? "true" : c == 'f' ? "false" : "null");
    }
    return value;
  }

  static json skip_to_null(JsonScanner& s) {
    s.value(Check::Grammar);
    return nullptr;
  }

  JsonScanner scanner_;
  std::string_view params_;  // the checked text of "params", empty when absent
  std::optional<std::string_view> quoted_;
  std::string quoted_after_;
};

}  // namespace

std::variant<JsonRpcRequest, DecodeFailure> decode_json_rpc_line(std::string_view line) {
  return RequestDecoder(line).decode();
}

Result<JsonRpcRequest> decode_json_rpc_request(std::string_view line) {
  auto decoded = decode_json_rpc_line(line);
  if (auto* failure = std::get_if<DecodeFailure>(&decoded)) return Error{description(*failure)};
  return std::get<JsonRpcRequest>(std::move(decoded));
}

}  // namespace talvora::mcp
