#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "updater/build_start.h"
#include "updater/http_client.h"
#include "updater/result.h"
#include "updater/update_files.h"
#include "updater/verifying_key.h"

namespace talvora::updater {

// Every version that has been handed to an update task. Entries are never
// removed; the lock is held only while one is added or looked up.
class AttemptedVersions {
 public:
  void insert(const std::string& version);
  bool contains(const std::string& version) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> versions_;
};

// Where an update lands and reports. The defaults are the running process's
// own executable, the platform's file services and the standard streams;
// tests point them elsewhere or make a step fail.
struct UpdateSite {
  using PathStep =
      std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
  std::function<Result<std::filesystem::path>()> executable_path = running_executable_path;
  PathStep rename = rename_path;
  PathStep link = link_path;
  PathStep copy = copy_path;
  std::function<std::error_code(const std::filesystem::path&)> remove = remove_path;
  std::function<std::error_code(const std::filesystem::path&, NewFile&)> create = create_new_file;
  std::function<std::error_code(const std::filesystem::path&)> probe = probe_replaceable;
  std::function<std::error_code(NewFile&, std::uint64_t, const std::filesystem::path&)> reserve =
      reserve_space;
  std::function<BuildStart(const std::filesystem::path&)> start_build = updater::start_build;
  std::ostream* out;  // progress lines
  std::ostream* err;  // failure lines

  UpdateSite();
};

// Shared by whoever starts updates and by every update task.
struct UpdaterContext {
  std::string running_version;
  std::shared_ptr<const HttpClient> http_client = std::make_shared<const HttpClient>();
  std::shared_ptr<AttemptedVersions> attempted_versions = std::make_shared<AttemptedVersions>();
  std::string verifying_key_hex = builtin_update_verifying_key();
  UpdateSite site;
};

// Writes `line` and a line feed as one write, then flushes. The standard
// streams are written to their descriptors directly, retrying interrupted and
// non-blocking writes.
void write_line(std::ostream& stream, std::string line);

}  // namespace talvora::updater
