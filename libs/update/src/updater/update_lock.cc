/*
 * Builds the one refusal text that the POSIX and Windows locks share; the advice about a local
 * file system follows only when the caller reports missing lock support.
 */
#include "updater/update_lock.h"

#include "updater/update_files.h"

namespace talvora::updater {

std::string lock_refused_message(const std::filesystem::path& folder, const std::string& reason,
                                 bool no_locks_there) {
  std::string message = "Update refused: cannot lock " + path_text(folder) +
                        " against a second update (" + reason + ")";
  if (no_locks_there) message += "; the executable should live on a local file system";
  return message;
}

}  // namespace talvora::updater
