#include "main/node_id.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace talvora {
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
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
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

}  // namespace talvora
