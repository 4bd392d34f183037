#pragma once

#include "talvora/result.h"

namespace talvora::ui {

// Readies the system's sockets before the HUD makes its first one. On
// Windows, Winsock is started here rather than by Asio when the program
// starts, so that a console command never loads it (docs/internals.md,
// "Windows"); on Linux there is nothing to do.
VoidResult start_socket_runtime();

}  // namespace talvora::ui
