/*
 * Makes up a short log for a pod from its status and formats the time stamps. get_logs supplies
 * the current time and hands over to get_logs_at, which picks a script, keeps its last lines and
 * turns each line's age into an instant before now. Passing the time in makes the result depend
 * only on the arguments and the pod's record.
 */
#include <cstdio>
#include <ctime>

#include "engine/cluster_engine.h"

namespace talvora::engine {

std::string format_rfc3339(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  // Rounds down rather than toward zero, so the fraction is not negative even before 1970: 0.25 s
  // before the epoch becomes second -1 plus 750,000,000 ns, printed as 23:59:59.750.
  auto seconds = floor<std::chrono::seconds>(since_epoch);
  const long long nanos = (since_epoch - seconds).count();

  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  // The reentrant form writes into the local struct; gmtime would share one static buffer between
  // threads that query at once.
  gmtime_r(&t, &utc);
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out(buf, static_cast<std::size_t>(len));
  if (nanos != 0) {
    // Picks the shortest width that loses nothing: 250,000,000 ns gives ".250", 250,500,000 gives
    // ".250500" and 1 gives ".000000001".
    if (nanos % 1'000'000 == 0) {
      len = std::snprintf(buf, sizeof buf, ".%03lld", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      len = std::snprintf(buf, sizeof buf, ".%06lld", nanos / 1'000);
    } else {
      len = std::snprintf(buf, sizeof buf, ".%09lld", nanos);
    }
    out.append(buf, static_cast<std::size_t>(len));
  }
  out += "+00:00";
  return out;
}

Result<std::vector<LogEntry>> ClusterEngine::get_logs(std::string_view pod_name,
                                                      std::uint64_t tail) const {
  if (find_pod(pod_name) == nullptr) {
    return pod_not_found(pod_name, "not found in cluster index");
  }
  return get_logs_at(pod_name, tail, std::chrono::system_clock::now());
}

Result<std::vector<LogEntry>> ClusterEngine::get_logs_at(
    std::string_view pod_name, std::uint64_t tail,
    std::chrono::system_clock::time_point now) const {
  const PodInfo* pod = find_pod(pod_name);
  if (pod == nullptr) {
    return pod_not_found(pod_name, "not found in cluster index");
  }

  struct Line {
    int seconds_ago;
    const char* level;
    std::string message;
  };
  // Lines must be listed oldest first, with falling seconds_ago, because the tail is cut from the
  // end of the vector.
  std::vector<Line> script;
  switch (pod->status) {
    case PodStatus::CrashLoopBackOff:
      script = {
          {45, "INFO", "Container starting in namespace " + pod->namespace_},
          {30, "INFO", "Connecting to internal state store at redis-sentinel:6379..."},
          {15, "ERROR",
           "Connection refused (ECONNREFUSED): Failed to establish handshake with "
           "10.96.0.45:6379 after 3 retries"},
          {2, "FATAL",
           "Application panicked at src/main.rs:88: DatabaseUnavailableException. Container "
           "terminating with exit code 1"},
      };
      break;
    case PodStatus::OOMKilled:
      script = {
          {60, "INFO",
           "Memory utilization warning: Container memory reached 254MB / 256MB limit (99.2%)"},
          {10, "FATAL",
           "Linux kernel OOM-Killer invoked: score 892, cgroup killed by kernel. Process exited "
           "with code 137 (SIGKILL)"},
      };
      break;
    default:
      script = {
          {120, "INFO", "Pod " + pod->name + " healthy and serving traffic on port 8080"},
          {60, "INFO", "HTTP GET /healthz 200 OK (latency: 140\u00b5s)"},
          {5, "INFO", "Processed 1,420 incoming RPC frames without packet loss. Zero cloud leaks."},
      };
      break;
  }

  // Compared before narrowing, so a huge tail simply means the whole script. With tail 2 and the
  // four crash lines, keep is 2 and the loop starts at index 2, giving the lines from 15 and 2
  // seconds ago; tail 0 gives an empty list.
  const std::size_t keep = tail < script.size() ? static_cast<std::size_t>(tail) : script.size();
  std::vector<LogEntry> out;
  out.reserve(keep);
  for (std::size_t i = script.size() - keep; i < script.size(); ++i) {
    out.push_back({format_rfc3339(now - std::chrono::seconds(script[i].seconds_ago)),
                   script[i].level, std::move(script[i].message)});
  }
  return out;
}

}  // namespace talvora::engine
