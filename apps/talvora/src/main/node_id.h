#pragma once

#include <string>

namespace talvora::console {

// A stable identifier of this host: 32 lower-case hex characters derived
// one-way from the machine id, so the raw id is never exposed (the HUD serves
// this text to any local page).
std::string compute_node_id();

// The derivation itself, for a given machine id text.
std::string node_id_from_machine_id(const std::string& machine_id);

}  // namespace talvora::console
