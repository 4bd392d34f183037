/*
 * Accepts a name only when one or more ASCII digits stand between a known prefix and ".tmp".
 */
#include "updater/update_files.h"

#include <string_view>

namespace talvora::updater {

bool is_update_temporary_name(const std::string& name) {
  std::string_view rest = name;
  if (rest.starts_with(".update_new_")) {
    rest.remove_prefix(12);
  } else if (rest.starts_with(".update_old_")) {
    rest.remove_prefix(12);
  } else {
    return false;
  }
  if (!rest.ends_with(".tmp")) return false;
  rest.remove_suffix(4);
  // ".update_new_42.tmp" leaves "42" here; ".update_new_.tmp" leaves nothing and is refused.
  if (rest.empty()) return false;
  for (const char c : rest) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace talvora::updater
