/*
 * Turns a decode failure into its readable description and hands it to a sink in order, without
 * building it whole. The quoted string is decoded from the line as it goes, its control characters
 * are escaped, and the results are gathered with the fixed texts in one buffer. What is left in
 * that buffer reaches the sink when its owner is destroyed as describe returns.
 */
#include "mcp/decode_failure.h"

#include "mcp/json_scanner.h"

namespace talvora::mcp {
namespace {

// Gathers small writes into pieces of about this size.
constexpr std::size_t kPieceSize = 4096;

class Pieces {
 public:
  explicit Pieces(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buffer_.reserve(kPieceSize);
  }
  ~Pieces() { flush(); }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void put(std::string_view text) {
    // Flushing first keeps the order when a long text then bypasses the buffer, and keeps the
    // buffer within its reserved size.
    if (buffer_.size() + text.size() > kPieceSize) flush();
    if (text.size() >= kPieceSize) {
      sink_(text);
    } else {
      buffer_ += text;
    }
  }

 private:
  void flush() {
    if (buffer_.empty()) return;
    sink_(buffer_);
    buffer_.clear();
  }

  // A reference, so the sink must outlive this object, whose destructor still calls it.
  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

bool shown_as_is(unsigned char c) {
  // 0xC2 leads the two-byte UTF-8 form of U+0080 to U+00BF, so a run stops there for the next byte
  // to be examined.
  return c >= 0x20 && c != 0x7F && c != '\\' && c != '"' && c != 0xC2;
}

// Decoded text as the description quotes it: control characters, C0, DEL
// and C1 alike, made visible, backslash and quote escaped.
void quote(std::string_view text, Pieces& out) {
  const auto hex_escape = [&out](unsigned code) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    std::size_t count = 0;
    do {
      digits[count++] = kDigits[code % 16];
      code /= 16;
    } while (code != 0);
    std::string escaped = "\\u{";
    while (count > 0) escaped += digits[--count];
    escaped += '}';
    out.put(escaped);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t run = i;
    while (run < text.size() && shown_as_is(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.put(text.substr(i, run - i));
      // The byte that ended the run is handled in this same pass; the loop's increment then steps
      // over it.
      i = run;
      if (i == text.size()) return;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t':
        out.put("\\t");
        break;
      case '\r':
        out.put("\\r");
        break;
      case '\n':
        out.put("\\n");
        break;
      case '\\':
        out.put("\\\\");
        break;
      case '"':
        out.put("\\\"");
        break;
      case '\0':
        out.put("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          hex_escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
          hex_escape(static_cast<unsigned char>(text[i + 1]));  // C1 control
          ++i;
        } else {
          out.put(text.substr(i, 1));
        }
    }
  }
}

}  // namespace

void describe(const DecodeFailure& failure, const std::function<void(std::string_view)>& piece) {
  Pieces out(piece);
  out.put(failure.reason);
  if (failure.quoted) {
    out.put("\"");
    JsonScanner::decode_checked_string(*failure.quoted,
                                       [&out](std::string_view text) { quote(text, out); });
    out.put("\"");
    out.put(failure.after);
  }
  out.put(" at line 1 column ");
  out.put(std::to_string(failure.column));
}

std::string description(const DecodeFailure& failure) {
  std::string out;
  describe(failure, [&out](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace talvora::mcp
