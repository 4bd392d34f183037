/*
 * Judges whether a new build can stand in for the running program, first by its header bytes and
 * then by running it. The format check classifies both the running executable and the new build
 * and compares the two results. The start check runs the staged file through the site and accepts
 * it on its ending and first output line. The two checks share no state, and each turns a refusal
 * into an Error with text for the user.
 */
#include "updater/build_check.h"

#include <string>
#include <vector>

#include "text/control_characters.h"
#include "updater/build_format.h"
#include "updater/build_start.h"
#include "updater/update_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

constexpr char kUnchanged[] = " (nothing was changed)";
// Enough for the MZ header and the PE headers it points to.
constexpr std::size_t kHeaderBytes = 4096;

// With no newline, find returns npos and substr takes the whole text, so an unfinished line still
// counts. 1025 captured bytes without a newline come back as 1024.
std::string first_line(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kStartLineLimit) line.resize(kStartLineLimit);
  return line;
}

std::string ending_text(const BuildStart& start, const std::string& output_line) {
  const std::string run = "run with --version, it ";
  switch (start.ending) {
    case BuildStart::Ending::NotStarted:
      return "it could not be run: " + start.error.message();
    case BuildStart::Ending::TimedOut:
      return run + "did not finish within " + std::to_string(kStartDeadline.count()) + " seconds";
    case BuildStart::Ending::Signalled:
      return run + "was ended by signal " + std::to_string(start.code) +
             (start.signal_name.empty() ? "" : " (" + start.signal_name + ")");
    // Leaves the switch because an exit needs two texts: one for a non-zero status, one for status
    // 0 with the wrong first line.
    case BuildStart::Ending::Exited:
      break;
  }
  if (start.code != 0) {
    // Windows' own status codes (a missing DLL, a crash) read in hexadecimal.
    char hex[24];
    // For example, status 3221225781 is shown as 0xC0000135, while status 1 stays decimal.
    std::snprintf(hex, sizeof hex, "0x%08lX", start.code);
    return run + "ended with exit status " +
           (start.code > 0xffff ? std::string(hex) : std::to_string(start.code));
  }
  return run + "printed " +
         (output_line.empty() ? std::string("nothing") : text::escaped_for_terminal(output_line)) +
         " where \"talvora <version>\" was expected";
}

}  // namespace

VoidResult check_build_format(std::span<const unsigned char> build, const UpdateSite& site) {
  const Result<fs::path> executable = site.executable_path();
  if (!executable) {
    return Error{"Failed to resolve current running executable path: " +
                 executable.error().message};
  }
  std::vector<unsigned char> own;
  if (const std::error_code error = read_file_start(executable.value(), kHeaderBytes, own)) {
    return Error{"The new build cannot be checked: this talvora's own executable " +
                 path_text(executable.value()) + " could not be read: " + error.message() +
                 kUnchanged};
  }
  const BuildFormat running = classify_build(own);
  // Comparing a format with itself makes the system and processor tests trivial, which leaves the
  // 64-bit little-endian program test. It must pass before this format can serve as the yardstick
  // for the build.
  if (!runs_like(running, running)) {
    return Error{"The new build cannot be checked: this talvora's own executable " +
                 path_text(executable.value()) + " is " + describe_build(running) + kUnchanged};
  }
  const BuildFormat format = classify_build(build);
  if (!runs_like(format, running)) {
    return Error{"The new build cannot run here: the build is " + describe_build(format) +
                 ", and this talvora runs on " + platform_name(running) + kUnchanged};
  }
  return Ok{};
}

VoidResult check_build_starts(const fs::path& staged, const UpdateSite& site) {
  const BuildStart start = site.start_build(staged);
  const std::string output_line = first_line(start.output);
  // The prefix includes the space, so "talvora 1.2" passes and "talvorax 1.2" does not; the
  // version after it is not compared.
  if (start.ending == BuildStart::Ending::Exited && start.code == 0 &&
      output_line.starts_with("talvora ")) {
    return Ok{};
  }
  std::string text = "The new build did not start: " + ending_text(start, output_line);
  if (const std::string error_line = first_line(start.error_output); !error_line.empty()) {
    text += "; its first line on standard error: " + text::escaped_for_terminal(error_line);
  }
  return Error{text + kUnchanged};
}

}  // namespace talvora::updater
