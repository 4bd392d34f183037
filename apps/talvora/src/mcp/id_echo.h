#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/json_scanner.h"
#include "mcp/line_echo.h"
#include "mcp/member_index.h"

namespace talvora::mcp {

// Writes a request's id, as the scanner reads it, in the form a reply echoes:
// compact text, numbers in their shortest form, and every object's members
// in the order of a generic object (by name in byte order, the last of equal
// names winning).
//
// Values are written as they are read, and objects whose members come in
// order, as nearly all do, are then done. A small one that comes out of order
// is rearranged when it closes, through a scratch buffer, so many of them
// cost no memory of their own. An outermost object (the id itself, or one in
// arrays only) whose text outgrows the scratch size is not written as it
// comes: its text so far is dropped, and when it closes it is written again
// from the line, where each object inside is put in order before a byte of it
// is written (LineEcho). So no id costs much more than the line it came in
// and its own echo, however its members come: reversed, repeated, nested, or
// replaced by later ones of the same name.
class IdEcho final : public JsonScanner::Listener {
 public:
  struct Limits {
    // The size of an outermost object's text written as it is read.
    std::size_t write_as_read_below = 64 * 1024;
    // Positions in one block of a large object's index.
    std::size_t index_block = MemberIndex::kBlock;
  };

  // Listens to `scanner`, whose text must outlive this. `room`: the capacity
  // to start with, which costs address space only until it is written.
  explicit IdEcho(const JsonScanner& scanner, std::size_t room = 0);
  IdEcho(const JsonScanner& scanner, std::size_t room, Limits limits);

  // The text, once the scanner has read the whole value.
  std::string take();

  void open(bool is_array) override;
  void close(bool is_array) override;
  void member(std::string_view name) override;
  void string(std::string_view text) override;
  void number(const nlohmann::json& number) override;
  void literal(std::string_view literal) override;

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  struct Frame {
    bool is_array = false;
    bool empty = true;
    bool in_order = true;          // names strictly ascending so far
    std::size_t start = 0;         // in the text: the bracket or brace
    std::size_t in_line = 0;       // in the line: the bracket or brace
    std::size_t first_member = 0;  // its first entry in members_
  };

  std::size_t here() const { return scanner_->position(); }
  void before_value();
  // After the text grew: an outermost object that outgrew the scratch size
  // is written from the line once it closes.
  void grew() {
    if (text_.size() >= defer_at_) defer_outermost();
  }
  void defer_outermost();
  void closed_in_line(std::size_t open);
  void rearrange_now(const Frame& frame);

  const JsonScanner* scanner_;
  Limits limits_;
  std::string text_;
  std::vector<Frame> frames_;
  std::size_t outermost_ = kNone;     // the outermost open object, in frames_
  std::size_t defer_at_ = kNone;      // the text size at which it is deferred
  bool deferred_ = false;             // frames_.back() is written once it closes
  std::vector<std::size_t> skipped_;  // containers open inside it: where they begin
  // Large containers read so far, where they begin and end, for LineEcho
  // to step over them at once.
  std::vector<LineEcho::Span> containers_;
  // Where each member of the open objects was written: objects written as
  // they are read are smaller than the scratch size, so this stays short.
  std::vector<std::size_t> members_;
  std::string scratch_;
  std::vector<std::size_t> order_;  // rearrange_now's work
};

}  // namespace talvora::mcp
