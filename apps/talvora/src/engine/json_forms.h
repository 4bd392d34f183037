#pragma once

// JSON forms of the cluster records. Two shapes exist:
//  - records written directly keep their field order (ordered_json), as the
//    HUD lists show them;
//  - generic values (nlohmann::json) keep object keys sorted, as the status
//    object, the metrics and every MCP document show them.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/records.h"

namespace talvora::engine {

nlohmann::ordered_json ordered_json_of(const PodInfo& pod);
nlohmann::ordered_json ordered_json_of(const DeploymentInfo& deployment);
nlohmann::ordered_json ordered_json_of(const ServiceInfo& service);
nlohmann::ordered_json ordered_json_of(const LogEntry& entry);

nlohmann::json json_value_of(const PodInfo& pod);
nlohmann::json json_value_of(const DeploymentInfo& deployment);
nlohmann::json json_value_of(const LogEntry& entry);
nlohmann::json json_value_of(const ClusterMetrics& metrics);

// Compact text; invalid UTF-8 is replaced by U+FFFD rather than throwing.
std::string compact_text(const nlohmann::json& value);
std::string compact_text(const nlohmann::ordered_json& value);

// A compact JSON array of records in their field order; "[]" when empty.
template <typename Record>
std::string list_json_text(const std::vector<Record>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Record& record : records) array.push_back(ordered_json_of(record));
  return compact_text(array);
}

}  // namespace talvora::engine
