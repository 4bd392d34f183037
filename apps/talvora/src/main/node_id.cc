#include "main/node_id.h"

#include <unistd.h>

#include <fstream>
#include <span>

#include "updater/sha256.h"

namespace talvora::console {
namespace {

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

std::string node_id_from_machine_id(const std::string& machine_id) {
  const std::string input = "talvora-node-id\n" + machine_id;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  // The first 16 bytes of the digest.
  return updater::sha256_hex({bytes, input.size()}).substr(0, 32);
}

std::string compute_node_id() {
  std::string machine_id = read_first_line("/etc/machine-id");
  if (machine_id.empty()) machine_id = read_first_line("/var/lib/dbus/machine-id");
  if (machine_id.empty()) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) machine_id = host;
  }
  return node_id_from_machine_id(machine_id);
}

}  // namespace talvora::console
