/*
 * Prints the two views of a single pod, its log lines and its diagnosis report. Engine errors are
 * returned to the caller, not printed here.
 */
#include "main/console_views.h"

namespace talvora::console {
namespace {

// The match is exact and case-sensitive, so "info" or an unlisted level such as "WARN" comes out
// white.
Style level_style(std::string_view level) {
  if (level == "INFO") return kBrightGreen;
  if (level == "ERROR") return kBrightRed;
  if (level == "FATAL") return kRedBold;
  return kWhite;
}

}  // namespace

VoidResult print_pod_logs(Console& c, const engine::ClusterEngine& engine,
                          const std::string& pod_name, std::uint64_t tail) {
  c.plain("\n")
      .styled("=== LIVE CONTAINER LOGS: " + pod_name + " ===", kBrightCyanBold)
      .plain("\n");
  auto logs = engine.get_logs(pod_name, tail);
  if (!logs) return logs.error();
  for (const engine::LogEntry& entry : logs.value()) {
    c.plain("  [")
        .styled(entry.timestamp, kBrightBlack)
        .plain("] [")
        .styled(entry.level, level_style(entry.level))
        .plain("] " + entry.message + "\n");
  }
  c.plain("\n");
  return Ok{};
}

VoidResult print_rca_report(Console& c, const engine::ClusterEngine& engine,
                            const std::string& pod_name) {
  // The diagnosis comes before any output, so a failure leaves the console untouched.
  auto report = engine.diagnose(pod_name);
  if (!report) return report.error();
  c.plain("\n").styled(report.value(), kBrightYellow).plain("\n");
  return Ok{};
}

}  // namespace talvora::console
