/*
 * Hashes a fixed prefix and the machine's identity text into the node id. Changing the prefix
 * changes every id, and an empty identity still gives a well-formed one.
 */
#include "main/node_id.h"

#include <span>

#include "main/machine_identity.h"
#include "updater/sha256.h"

namespace talvora::console {

std::string node_id_from_machine_id(const std::string& machine_id) {
  const std::string input = "talvora-node-id\n" + machine_id;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  // The first 16 bytes of the digest.
  return updater::sha256_hex({bytes, input.size()}).substr(0, 32);
}

std::string compute_node_id() { return node_id_from_machine_id(read_machine_identity()); }

}  // namespace talvora::console
