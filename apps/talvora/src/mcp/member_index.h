#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace talvora::mcp {

// The members of one large object, noted by where their names begin in the
// line, and given back in the order a generic object keeps: by name in byte
// order, only the last of equal names.
//
// Names are compared as they stand in the line, escapes decoded on the fly,
// so nothing but the positions is stored: four bytes a member (eight in a
// line of 4 GiB or more). Positions are sorted in blocks as they arrive, and
// each block drops its repeated names at once, so an object that repeats a
// few names costs a few positions however long it is. Blocks are merged while
// they arrive, and given back one block at a time as they are read, so the
// positions never cost much more than the members the reply will hold.
class MemberIndex {
 public:
  // Positions in one block; the default gives blocks of about a megabyte,
  // which the allocator takes from the system and gives back when freed.
  static constexpr std::size_t kBlock = 256 * 1024;

  // `line` must hold every name added, each a string that was read whole
  // and checked.
  static std::unique_ptr<MemberIndex> for_line(std::string_view line, std::size_t block = kBlock);
  virtual ~MemberIndex() = default;

  // Where a member's name begins (its opening quote); positions arrive in
  // increasing order, as the members do.
  virtual void add(std::size_t quote) = 0;
  // Calls `each` with every member kept, in order, emptying the index as it
  // goes. `each` may use other indexes meanwhile.
  virtual void take_in_order(const std::function<void(std::size_t quote)>& each) = 0;
};

// The byte order of two member names in JSON text (a line, or text written
// from one), each given by its opening quote and checked before: negative,
// zero or positive.
int compare_member_names(std::string_view text, std::size_t a, std::size_t b);

}  // namespace talvora::mcp
