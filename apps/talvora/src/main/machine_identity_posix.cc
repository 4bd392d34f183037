/*
 * Finds a text that identifies this machine by trying two machine-id files and then the host name,
 * stopping at the first that is not empty.
 */
#include <unistd.h>

#include <fstream>

#include "main/machine_identity.h"

namespace talvora::console {
namespace {

// A file that is missing or has a blank first line gives an empty string, which moves the caller
// on to its next source.
std::string read_first_line(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

}  // namespace

std::string read_machine_identity() {
  std::string machine_id = read_first_line("/etc/machine-id");
  if (machine_id.empty()) machine_id = read_first_line("/var/lib/dbus/machine-id");
  if (machine_id.empty()) {
    char host[256] = {};
    // Offering 255 of the 256 bytes keeps the last one zero, so even a cut name is terminated.
    if (gethostname(host, sizeof host - 1) == 0) machine_id = host;
  }
  return machine_id;
}

}  // namespace talvora::console
