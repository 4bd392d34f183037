#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace talvora::mcp {

// Reads one line of JSON text from left to right and checks it: grammar
// always, and on request what building the value would refuse (numbers out of
// range, lone surrogates). Nothing is built unless asked for. The first fault
// stops the scan and is kept as a reason and the byte column where reading
// stopped; every check returns false from then on.
//
// Nesting is counted across the calls that read containers, so a caller that
// reads an outer container itself (enter_container) gets the same limit.
// Nothing recurses: depth costs no machine stack.
class JsonScanner {
 public:
  // The opening bracket or brace that would make this many nested levels is
  // refused, so a hostile line cannot make a value too deep to print.
  static constexpr int kNestingLimit = 128;

  enum class Check {
    Grammar,  // what the JSON grammar allows
    Content,  // and what building the value would accept
  };

  // Told about a value as it is read, in text order. Strings come decoded;
  // each view is valid only during the call.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void open(bool is_array) = 0;
    virtual void close(bool is_array) = 0;
    // A member's name, before its value.
    virtual void member(std::string_view name) = 0;
    virtual void string(std::string_view text) = 0;
    virtual void number(const nlohmann::json& number) = 0;
    virtual void literal(std::string_view literal) = 0;  // true, false or null
  };

  explicit JsonScanner(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  void advance() { ++pos_; }
  void skip_white_space();

  // Steps over an opening bracket or brace that the caller reads itself.
  void enter_container() {
    ++pos_;
    ++depth_;
  }

  // One value of any shape; with a listener, content is checked whatever
  // `check` says.
  bool value(Check check, Listener* listener = nullptr);
  // From the opening quote; the decoded text is appended to `out` unless it
  // is null. Escapes are always checked, surrogate pairs only for Content.
  bool string(Check check, std::string* out);
  // From the opening quote, content checked: the decoded text, a view of the
  // line itself when it holds no escape, valid until the next string.
  bool string_text(std::string_view* text);
  // The value is stored in `out` unless it is null.
  bool number(Check check, nlohmann::json* out);
  // From its first letter, which the caller has seen.
  bool literal(std::string_view literal);
  // White space, then the colon after a member's name.
  bool colon();

  // Each records the fault and returns false. At the byte being looked at
  // (at the end of the text, its last byte); at the last byte consumed; at a
  // given column.
  bool fail_here(std::string reason);
  bool fail_consumed(std::string reason) { return fail_at(pos_, std::move(reason)); }
  bool fail_at(std::size_t column, std::string reason);

  // The text of a string this scanner has accepted with Check::Content, as
  // it stood between its quotes, decoded a piece at a time: each run without
  // escapes as a view of `raw`, each escape on its own.
  static void decode_checked_string(std::string_view raw,
                                    const std::function<void(std::string_view)>& piece);

  const std::string& failure_reason() const { return failure_reason_; }
  std::size_t failure_column() const { return failure_column_; }

 private:
  static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
  bool member_name(Check check, Listener* listener);
  bool scalar(Check check, Listener* listener);
  bool unicode_escape(Check check, std::string* out);  // after "\u"
  bool hex4(std::uint32_t* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string decoded_;  // string_text's buffer for texts with escapes
  std::string failure_reason_;
  std::size_t failure_column_ = 0;
};

}  // namespace talvora::mcp
