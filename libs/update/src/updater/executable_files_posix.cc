/*
 * Finds the running executable through Linux's /proc and renames or hard-links files, handing
 * system failures back as values.
 */
#include "updater/updater_context.h"

#include <unistd.h>

#include <cerrno>

namespace talvora::updater {

std::optional<std::filesystem::path> running_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // Replaces an existing `to` in one step; across file systems it fails rather than copying.
  std::filesystem::rename(from, to, error);
  return error;
}

std::error_code link_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Unlike the rename, this fails when `to` already exists.
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace talvora::updater
