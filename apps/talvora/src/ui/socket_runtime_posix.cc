/*
 * POSIX sockets need no start-up, so this succeeds at once.
 */
#include "ui/socket_runtime.h"

namespace talvora::ui {

VoidResult start_socket_runtime() { return Ok{}; }

}  // namespace talvora::ui
