#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/json_scanner.h"

namespace talvora::mcp {

// Writes a request's id, as the scanner reads it, in the form a reply echoes:
// compact text, numbers in their shortest form, and every object's members
// in the order of a generic object (by name in byte order, the last of equal
// names winning).
//
// Objects whose members come in order, as nearly all do, are written once.
// One that comes out of order is rearranged when it closes, through a scratch
// buffer of fixed size, so many small ones cost no memory of their own. A
// larger one is noted and rearranged in one pass at the end, so the bytes of
// large nested ones do not move once per level.
class IdEcho final : public JsonScanner::Listener {
 public:
  // `room`: the capacity to start with, which costs address space only until
  // it is written.
  explicit IdEcho(std::size_t room = 0);

  // The text, once the scanner has read the whole value.
  std::string take();

  void open(bool is_array) override;
  void close(bool is_array) override;
  void member(std::string_view name) override;
  void string(std::string_view text) override;
  void number(const nlohmann::json& number) override;
  void literal(std::string_view literal) override;

 private:
  struct Frame {
    bool is_array;
    bool empty = true;
    bool in_order = true;      // names strictly ascending so far
    std::size_t start;         // where the bracket or brace was written
    std::size_t first_member;  // its first entry in members_
  };
  // An out-of-order object left for the end: where it was written and its
  // members, begin and end, in the order to write them.
  struct Deferred {
    std::size_t start;
    std::size_t end;    // after its closing brace
    std::size_t first;  // in deferred_members_
    std::size_t count;
  };
  using Span = std::pair<std::size_t, std::size_t>;

  void before_value();
  // Appends the members of the object closing now, begin and end in text_,
  // in the order they are to be written.
  void order_members(const Frame& frame, std::vector<Span>& out);
  void rearrange_now(const Frame& frame);
  void assemble(std::size_t from, std::size_t to, std::string& out) const;

  std::string text_;
  std::vector<Frame> frames_;
  std::vector<std::size_t> members_;  // where each member of the open objects was written
  std::vector<Span> order_;           // order_members' result, reused
  std::vector<std::size_t> indices_;  // order_members' work, reused
  std::string scratch_;
  std::vector<Deferred> deferred_;
  std::vector<Span> deferred_members_;
};

}  // namespace talvora::mcp
