#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/cluster_engine.h"
#include "main/styled_text.h"
#include "talvora/result.h"

namespace talvora::console {

// How a listing is laid out: the default columns or the wide set with the
// resource columns, and whether its title, headings, rule and total are
// written or only its rows.
struct ListLayout {
  bool wide = false;
  bool headers = true;
};

void print_status_banner(Console& console, const engine::ClusterEngine& engine,
                         const std::string& node_id);
void print_pods_table(Console& console, const engine::ClusterEngine& engine,
                      const std::optional<std::string>& namespace_filter,
                      const std::optional<std::string>& status_filter, ListLayout layout = {});
void print_deployments(Console& console, const engine::ClusterEngine& engine,
                       const std::optional<std::string>& namespace_filter, ListLayout layout = {});

// These two fail with the engine's not-found error for an unknown pod.
VoidResult print_pod_logs(Console& console, const engine::ClusterEngine& engine,
                          const std::string& pod_name, std::uint64_t tail);
VoidResult print_rca_report(Console& console, const engine::ClusterEngine& engine,
                            const std::string& pod_name);

}  // namespace talvora::console
