#include "main/node_id.h"

// The one-shot digest skips the provider machinery of the EVP interface, whose
// first use costs more than the rest of a console command together.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <span>

#include "text/hex.h"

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
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, input.data(), input.size());
  SHA256_Final(digest, &ctx);
  return text::hex_lower(std::span(digest).first(16));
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
