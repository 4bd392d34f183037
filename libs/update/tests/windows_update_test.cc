// The Windows side of the update: the swap, the folder lock, the interrupt
// guard and the WinHTTP download, against real files and a loopback server
// (under Wine in CI), with the failures that Wine cannot produce injected.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "os/extended_path.h"
#include "support/build_headers.h"
#include "support/plain_http_server.h"
#include "support/signing_key.h"
#include "text/wide.h"
#include "updater/apply_update.h"
#include "updater/build_start.h"
#include "updater/http_client.h"
#include "updater/interruption.h"
#include "updater/interruption_win32.h"
#include "updater/run_update.h"
#include "updater/sha256.h"
#include "updater/temporary_file.h"
#include "updater/update_files.h"
#include "updater/update_lock.h"
#include "updater/updater_context.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using testing::PlainHttpServer;
using testing::response;

// The result is a view into `text`, not a copy, so the string must outlive each use of it. A
// temporary lasts only to the end of the full expression that made it.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string sha256_of(const std::string& text) { return sha256_hex(bytes_of(text)); }

// Opens with read sharing only, so a file that some handle still holds open for writing cannot be
// read here. A failed open gives the marker text instead of an empty string, so a comparison tells
// an unreadable file from an empty one.
std::string read_file(const fs::path& path) {
  const HANDLE file = ::CreateFileW(os::extended_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string bytes;
  char part[4096];
  DWORD read = 0;
  while (::ReadFile(file, part, sizeof part, &read, nullptr) && read > 0) bytes.append(part, read);
  ::CloseHandle(file);
  return bytes;
}

// Replaces whatever the file held. The assertion is fatal only to this helper: on a failed open it
// returns early and the test fails, but the caller runs on to its next line.
void write_file(const fs::path& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(os::extended_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path_text(path);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// A build that carries the version marker of `version`: the headers of a
// Windows x86-64 console program, and its start is faked by the site.
std::string marked_build(const std::string& version) {
  // The explicit lengths keep the zero bytes that a plain conversion from a literal would stop at.
  // "build", one zero byte and the 22 characters of "talvora-build-version:" make 28, and the last
  // piece is the single zero byte that ends the version.
  return testing::pe_header() + std::string("build\0talvora-build-version:", 28) + version +
         std::string("\0", 1);
}

const testing::SigningKey& trusted_key() {
  // One key for the whole run: announce() signs with it and whole_update_context() hands out its
  // public half, so the two have to come from the same object for a signature to verify.
  static const testing::SigningKey key;
  return key;
}

std::string error_text(DWORD code) { return windows_error_text(code); }

// Deletes `path` and all below it, at any length (std::filesystem's
// remove_all of this C++ library stops at paths beyond 260 characters).
void remove_tree(const fs::path& path) {
  const std::wstring name = os::extended_path(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // A path that does not exist is no error, which lets unique_folder() call this for a folder that
  // was never made.
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  // A link or other reparse point is removed itself and never entered, so a link planted by a test
  // cannot lead the deletion out of the test folder. The attributes were reset just before because
  // Windows refuses to delete a read-only file.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // DeleteFileW does not remove directories, and that includes a link to a directory, so
    // RemoveDirectoryW is the second try for those.
    if (!::DeleteFileW(name.c_str())) ::RemoveDirectoryW(name.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((name + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // Children go first, because RemoveDirectoryW takes only an empty folder. The search handle is
    // closed before that call as well, since an open search keeps the folder in use.
    do {
      const std::wstring entry = found.cFileName;
      if (entry != L"." && entry != L"..") remove_tree(path / entry);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(name.c_str());
}

// A folder holding talvora.exe, which stands for the running program.
class WindowsUpdate : public ::testing::Test {
 protected:
  // Each test starts with a fresh folder that holds only talvora.exe with the contents of
  // previous_build_. Tests with several cases call use_folder(unique_folder()) again, so that one
  // case cannot see the files of another.
  void SetUp() override { use_folder(unique_folder()); }

  void TearDown() override {
    for (const fs::path& folder : made_) remove_tree(folder);
  }

  // A new, empty folder's path (Wine reuses process ids: an earlier run may
  // have left one of that name).
  fs::path unique_folder() {
    // Static, so the number keeps rising through all tests of the process and no two calls give
    // the same name.
    static std::atomic<int> counter{0};
    const fs::path folder =
        fs::temp_directory_path() / ("talvora-update-" + std::to_string(::GetCurrentProcessId()) +
                                     "-" + std::to_string(counter++));
    // Only the path is returned; the folder itself is made by use_folder(). It is entered in made_
    // before it exists, so TearDown also deletes it when a test stops halfway.
    remove_tree(folder);
    made_.push_back(folder);
    return folder;
  }

  // Creates `folder` (any length) and puts the executable there.
  void use_folder(const fs::path& folder) {
    // Only the first folder of a test becomes the root. Later calls move folder_ and executable_
    // but leave root_ where it was.
    if (root_.empty()) root_ = folder;
    fs::path made;
    // Creates each prefix in turn: for C:\t\a that is C:, C:\, C:\t and C:\t\a. Results are
    // ignored because the upper ones normally exist already, and a folder that really could not be
    // made shows up when the executable is written below.
    for (const fs::path& part : folder) {
      made /= part;
      ::CreateDirectoryW(os::extended_path(made).c_str(), nullptr);
    }
    folder_ = folder;
    executable_ = folder_ / L"talvora.exe";
    write_file(executable_, previous_build_);
  }

  // The lambdas and stream pointers refer to the fixture, so a site must not outlive the test. The
  // path is read from executable_ at the moment of the call, not when the site was made.
  UpdateSite site() {
    UpdateSite s;
    s.executable_path = [this] { return Result<fs::path>(executable_); };
    // The marked builds are a header and a marker, not programs that can run, so starting one is
    // answered with a clean exit and a version line. The answer is the same for each build: the
    // 1.0.2 build of the first swap test gets it too and is still expected to be swapped in.
    s.start_build = [](const fs::path&) {
      return BuildStart{BuildStart::Ending::Exited, {}, 0, {}, "talvora 1.0.1\r\n", {}};
    };
    s.out = &out_;
    s.err = &err_;
    return s;
  }

  // The hash is taken from the very bytes passed in, so it matches by construction and a refusal
  // in these tests has another cause.
  VoidResult apply(const std::string& build, const UpdateSite& where) {
    return apply_update(bytes_of(build), sha256_of(build), where);
  }

  // The folder's entries: file name -> contents ("<folder>" for a folder).
  std::map<std::string, std::string> files() const {
    // Tests compare the whole map and not single files, so a forgotten staging file, backup or
    // lock file fails them just as wrong contents do.
    std::map<std::string, std::string> entries;
    WIN32_FIND_DATAW found;
    // The pattern goes through extended_path() too, so folders beyond 260 characters can be
    // listed. If the search cannot start, the map is empty, which no expectation here accepts, as
    // at least one file is expected each time.
    const HANDLE search = ::FindFirstFileW(os::extended_path(folder_ / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      entries[text::utf8_of(name)] = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                                         ? "<folder>"
                                         : read_file(folder_ / name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
  }

  // The running version is 1.0.0, older than the 1.0.1 that the tests announce. The site inside is
  // a copy, so a test can replace its probe, create or reserve function without touching what
  // site() returns next.
  std::shared_ptr<UpdaterContext> whole_update_context() {
    auto context = std::make_shared<UpdaterContext>();
    context->running_version = "1.0.0";
    context->verifying_key_hex = trusted_key().public_hex();
    context->site = site();
    return context;
  }

  // The announcement carries the hash of `build` and is signed with the key whose public half is
  // in whole_update_context(), so it passes verification as long as the server sends exactly those
  // bytes.
  static UpdateMetadata announce(const std::string& build, const std::string& version,
                                 const std::string& url) {
    return testing::signed_announcement(trusted_key(), version, url, sha256_of(build));
  }

  // Runs one update task to its end; whether it swapped.
  static std::optional<bool> run_task(std::shared_ptr<UpdaterContext> context,
                                      const UpdateMetadata& announcement) {
    // The coroutine runs on this thread: io.run() returns once no work is left. An empty result
    // means that the completion handler never ran, so callers that compare with false also check
    // that the task came to its end.
    asio::io_context io;
    std::optional<bool> swapped;
    asio::co_spawn(io, run_update(std::move(context), announcement),
                   [&](std::exception_ptr, bool result) { swapped = result; });
    io.run();
    return swapped;
  }

  // Uses the current executable_, so after use_folder() it names the new folder. Call it after the
  // switch, not before.
  std::string swapped_line() const {
    return "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
           path_text(executable_) + "\n";
  }

  // The test's first folder. Files that must lie outside the updated folder are named after it and
  // placed beside it; they are not in made_, so the test that makes them also deletes them.
  fs::path root_;
  std::vector<fs::path> made_;
  fs::path folder_;
  fs::path executable_;
  // Built with the fixture object, before SetUp() runs, which matters because use_folder() writes
  // it to disk.
  const std::string previous_build_ = marked_build("1.0.0");
  // Both streams collect everything a test prints. A test that loops over cases and compares the
  // exact text has to empty them for each case.
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(WindowsUpdate, SwapKeepsThePreviousBuildAsOldAndReplacesAnEarlierBackup) {
  const std::string first = marked_build("1.0.1");
  ASSERT_TRUE(apply(first, site()));
  EXPECT_EQ(out_.str(), swapped_line());
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", first},
                                                         {"talvora.exe.old", previous_build_}}));
  // The second swap must move the 1.0.1 build over the existing backup. The original 1.0.0 build
  // is then gone: one backup is kept, not a chain of them.
  const std::string second = marked_build("1.0.2");
  ASSERT_TRUE(apply(second, site()));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", second},
                                                         {"talvora.exe.old", first}}));
}

TEST_F(WindowsUpdate, FoldersWithNonAsciiNamesAndPathsBeyond260Characters) {
  // The tail alone has 120 + 1 + 120 + 1 + 40 = 282 characters, past the 260 limit whatever the
  // temporary folder is called, while each single name stays below the 255 that a file system
  // allows.
  const fs::path long_tail =
      fs::path(std::wstring(120, L'a')) / std::wstring(120, L'b') / std::wstring(40, L'c');
  for (const fs::path& folder :
       {root_ / L"Zo\u00eb" / L"bin", root_ / L"\u65e5\u672c" / long_tail}) {
    SCOPED_TRACE(path_text(folder));
    // Both folders lie under root_, so removing the root in TearDown takes them along, although
    // they are not in made_ themselves.
    use_folder(folder);
    out_.str("");
    const std::string build = marked_build("1.0.1");
    const VoidResult applied = apply(build, site());
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(out_.str(), swapped_line());
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", build},
                                                           {"talvora.exe.old", previous_build_}}));
  }
  // Checks the premise of the test: executable_ still belongs to the last, long folder here, so
  // the long path really was used.
  EXPECT_GT(os::extended_path(executable_).size(), 300u);
}

TEST_F(WindowsUpdate, StagingFilesLeftByKilledUpdatesAreRemoved) {
  // The names cover both prefixes, an empty file and a folder. What counts is the prefix, digits
  // and then ".tmp" as the whole name: the two names that must survive break this, one with text
  // around the pattern and one with "x" in place of the number.
  write_file(folder_ / L".update_new_4242.tmp", "partial");
  write_file(folder_ / L".update_new_7.tmp", "");
  ::CreateDirectoryW(os::extended_path(folder_ / L".update_new_99.tmp").c_str(), nullptr);
  write_file(folder_ / L".update_old_12.tmp", "half a backup");
  write_file(folder_ / L"notes.update_new_1.tmp.txt", "kept");
  write_file(folder_ / L".update_new_x.tmp", "kept");
  remove_leftover_temporaries(site(), folder_);
  const std::string build = marked_build("1.0.1");
  ASSERT_TRUE(apply(build, site()));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{".update_new_x.tmp", "kept"},
                                                         {"notes.update_new_1.tmp.txt", "kept"},
                                                         {"talvora.exe", build},
                                                         {"talvora.exe.old", previous_build_}}));
}

TEST_F(WindowsUpdate, LinkPlantedAtTheStagingNameIsNotFollowed) {
  // Beside the root and not inside it, so files() does not list it.
  const fs::path outside = root_.parent_path() / (root_.filename().native() + L"-target");
  write_file(outside, "not yours");
  // The staging name contains the process id, which is why the test can work out beforehand where
  // the swap is going to create its file.
  const fs::path staging =
      folder_ / (L".update_new_" + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
  if (!::CreateSymbolicLinkW(os::extended_path(staging).c_str(), os::extended_path(outside).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    fs::remove(outside);
    GTEST_SKIP() << "no symbolic links here: " << error_text(::GetLastError());
  }
  const std::string build = marked_build("1.0.1");
  ASSERT_TRUE(apply(build, site()));
  // Had the staging file been opened through the link, the build would have landed in this outside
  // file. The listing below also shows that no link was left at the staging name.
  EXPECT_EQ(read_file(outside), "not yours");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", build},
                                                         {"talvora.exe.old", previous_build_}}));
  fs::remove(outside);
}

// Renames that fail as Windows makes them fail: a backup that a running
// program was started from, a file held open without sharing. A refusal
// that lasts is retried for a moment, then reported.
TEST_F(WindowsUpdate, RefusedRenamesLeaveARunnableBuildAndNoStagingFile) {
  // The values are separate bits so that a case can refuse several steps at once: kIntoPlace |
  // kRollback is 6, which lets the first rename (1) through and refuses the other two.
  enum Step { kToBackup = 1, kIntoPlace = 2, kRollback = 4 };
  struct Case {
    const char* name;
    bool earlier_backup;
    int refused_steps;
    DWORD code;
    // Message and remaining files are functions because the table is filled before the loop picks
    // a folder: a path put in now would name the wrong one. They are called after use_folder().
    std::function<std::string()> message;
    std::function<std::map<std::string, std::string>()> left;
  };
  const std::string earlier = marked_build("0.9.0");
  const auto unchanged_with_backup = [&] {
    return std::map<std::string, std::string>{{"talvora.exe", previous_build_},
                                              {"talvora.exe.old", earlier}};
  };
  const auto only_previous = [this] {
    return std::map<std::string, std::string>{{"talvora.exe", previous_build_}};
  };
  const Case cases[] = {
      {"backup in use", true, kToBackup, ERROR_ACCESS_DENIED,
       [this] {
         return "Failed to rename currently running executable to .old: the previous backup " +
                path_text(folder_ / L"talvora.exe.old") +
                " is in use, most likely by a program still running from it; close it and update "
                "again (nothing was changed)";
       },
       unchanged_with_backup},
      {"executable held open", false, kToBackup, ERROR_SHARING_VIOLATION,
       [] {
         return "Failed to rename currently running executable to .old: " +
                error_text(ERROR_SHARING_VIOLATION);
       },
       only_previous},
      {"final rename refused", false, kIntoPlace, ERROR_ACCESS_DENIED,
       [] {
         return "Failed to swap new binary into place, rolled back: " +
                error_text(ERROR_ACCESS_DENIED);
       },
       only_previous},
      {"rollback refused too", false, kIntoPlace | kRollback, ERROR_ACCESS_DENIED,
       [this] {
         return "Failed to swap new binary into place, rollback failed: " +
                error_text(ERROR_ACCESS_DENIED) + "; the previous build is " +
                path_text(folder_ / L"talvora.exe.old");
       },
       [this] {
         return std::map<std::string, std::string>{{"talvora.exe.old", previous_build_}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_folder(unique_folder());
    if (c.earlier_backup) write_file(folder_ / L"talvora.exe.old", earlier);
    UpdateSite where = site();
    const fs::path backup = folder_ / L"talvora.exe.old";
    where.rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
      // The step is told by the source alone: moving the executable away is the backup, moving the
      // backup is the rollback, and anything else is the staging file going into place. A new
      // rename in the swap would be counted as one of these three.
      const int step = from == executable_ ? kToBackup : from == backup ? kRollback : kIntoPlace;
      // The refusal holds for each attempt of that step, so the retries run out and the error
      // reaches the message.
      if (c.refused_steps & step) return windows_error(c.code);
      return rename_path(from, to);
    };
    const VoidResult applied = apply(marked_build("1.0.1"), where);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, c.message());
    // When the rollback fails as well, talvora.exe is missing and the previous build exists only
    // as talvora.exe.old. That is why the message of that case has to give its full path.
    EXPECT_EQ(files(), c.left());
    // No case may print the success line. The stream is not emptied between the cases, so a line
    // printed by an earlier one would show here too.
    EXPECT_EQ(out_.str(), "");
  }
}

// A scanner holds a new file for a moment after it was written, and Windows
// refuses to rename or replace a read-only file: the swap waits out the
// first and clears the second (Wine shows neither).
TEST_F(WindowsUpdate, RenamesRefusedForAMomentOrByAReadOnlyBackupSucceed) {
  struct Case {
    const char* name;
    int refusals;  // of the staging file's rename
    bool read_only_backup;
  };
  const Case cases[] = {{"refused twice, then allowed", 2, false}, {"read-only backup", 0, true}};
  const std::string earlier = marked_build("0.9.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_folder(unique_folder());
    out_.str("");
    const fs::path backup = folder_ / L"talvora.exe.old";
    write_file(backup, earlier);
    if (c.read_only_backup) {
      ASSERT_TRUE(::SetFileAttributesW(os::extended_path(backup).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    UpdateSite where = site();
    int refused = 0;
    where.rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
      // Plays the Windows rule: as long as the target is read-only the rename is refused. The case
      // can succeed only if the swap clears the attribute first.
      const DWORD attributes = ::GetFileAttributesW(os::extended_path(to).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return windows_error(ERROR_ACCESS_DENIED);
      }
      // Counts only the staging file's move into place. A rollback has the same target but comes
      // from the backup, so it is left out. With two refusals the first and second attempts fail
      // and the third reaches rename_path().
      if (to == executable_ && from != backup && refused < c.refusals) {
        ++refused;
        return windows_error(ERROR_SHARING_VIOLATION);
      }
      return rename_path(from, to);
    };
    const std::string build = marked_build("1.0.1");
    const VoidResult applied = apply(build, where);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(out_.str(), swapped_line());
    // Shows that the refusals really took place: a swap that never came to this rename through the
    // replaced function would leave the count at 0.
    EXPECT_EQ(refused, c.refusals);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", build},
                                                           {"talvora.exe.old", previous_build_}}));
  }
}

// Before the download: a folder that takes no new file, and a backup that a
// running program holds (Wine refuses neither, so they are injected), a
// folder or a second name of the executable are refused, and the build is
// never requested.
TEST_F(WindowsUpdate, FolderOrBackupThatCannotTakeTheSwapIsRefusedBeforeTheDownload) {
  // One row gives the state to set up, the replaced checks if there are any, and what must be
  // left. `plant` runs after the folder was switched, and so does `message`, because both depend
  // on the current path.
  struct Case {
    const char* name;
    std::function<void(const fs::path& backup)> plant;
    std::function<std::error_code(const fs::path&)> probe;             // null: the real one
    std::function<std::error_code(const fs::path&, NewFile&)> create;  // null: the real one
    std::function<std::string(const fs::path& backup)> message;
    std::string left;  // the backup afterwards; empty: none
  };
  const std::string earlier = marked_build("0.9.0");
  // Builds the message function for one reason. `why` is captured by value because the returned
  // lambda lives on in the table after this call has ended.
  const auto backup_in_the_way = [](std::string why) {
    return [why](const fs::path& backup) {
      return "Failed to rename currently running executable to .old: the previous backup " +
             path_text(backup) + " " + why + " (nothing was changed)";
    };
  };
  const auto in_use = backup_in_the_way(
      "is in use, most likely by a program still running from it; close it and update again");
  const auto keep_earlier = [&](const fs::path& b) { write_file(b, earlier); };
  const Case cases[] = {
      {"folder that takes no new file", [](const fs::path&) {}, nullptr,
       [](const fs::path&, NewFile&) { return windows_error(ERROR_ACCESS_DENIED); },
       [this](const fs::path&) {
         return "Failed to write new binary to staging path: cannot create a file in " +
                path_text(folder_) + ": " + error_text(ERROR_ACCESS_DENIED);
       },
       ""},
      {"backup held by a running program", keep_earlier,
       [](const fs::path&) { return windows_error(ERROR_ACCESS_DENIED); }, nullptr, in_use,
       earlier},
      {"backup held open without leave to delete", keep_earlier,
       [](const fs::path&) { return windows_error(ERROR_SHARING_VIOLATION); }, nullptr, in_use,
       earlier},
      {"backup that is a folder",
       [](const fs::path& b) {
         ASSERT_TRUE(::CreateDirectoryW(os::extended_path(b).c_str(), nullptr));
       },
       nullptr, nullptr,
       backup_in_the_way("is a folder, not a file; move it away and update again"), "<folder>"},
      {"backup that is a hard link of the executable",
       [this](const fs::path& b) {
         ASSERT_TRUE(::CreateHardLinkW(os::extended_path(b).c_str(),
                                       os::extended_path(executable_).c_str(), nullptr));
       },
       nullptr, nullptr,
       backup_in_the_way(
           "is another name (a hard link) of the executable itself; delete it and update again"),
       previous_build_},
  };
  const std::string build = marked_build("1.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_folder(unique_folder());
    out_.str("");
    err_.str("");
    const fs::path backup = folder_ / L"talvora.exe.old";
    c.plant(backup);
    // The server would deliver a valid build to anyone who asked, so an empty list of targets
    // below proves that the refusal came before the request and not from a failed download.
    PlainHttpServer server([&](const std::string&, const PlainHttpServer::Send& send) {
      send(response("HTTP/1.1 200 OK", build));
    });
    auto context = whole_update_context();
    // The site's own functions stay in place unless the case brings a replacement. Assigning an
    // empty std::function would remove the real one.
    if (c.probe) context->site.probe = c.probe;
    if (c.create) context->site.create = c.create;
    const UpdateMetadata announcement = announce(build, "1.0.1", server.url("/talvora.exe"));
    // False and not empty: the task ended by itself and reported that it did not swap.
    EXPECT_EQ(run_task(context, announcement), false);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: " + c.message(backup) + "\n");
    EXPECT_EQ(server.targets(), std::vector<std::string>{});
    // The executable must be untouched in each case. For the hard link the backup shows the
    // contents of previous_build_, because both names lead to the same file.
    std::map<std::string, std::string> left{{"talvora.exe", previous_build_}};
    if (!c.left.empty()) left["talvora.exe.old"] = c.left;
    EXPECT_EQ(files(), left);
  }
}

TEST_F(WindowsUpdate, OneUpdatePerFolderAndTheLockLeavesNoFile) {
  auto first = UpdateLock::take(folder_);
  ASSERT_TRUE(first);
  // Taken in the same process while `first` is alive, so the lock must also exclude a second
  // holder in its own process, not just another program.
  const auto second = UpdateLock::take(folder_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Another update is already running in " + path_text(folder_));

  { const UpdateLock released = std::move(first).value(); }
  // Moving the lock out and letting it go at the end of the block releases it, although the
  // emptied `first` still exists. The listing proves that the lock's file went with it.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", previous_build_}}));
  // The folder can be locked again at once. This lock is a temporary and is released at the end of
  // the statement.
  EXPECT_TRUE(UpdateLock::take(folder_));

  const fs::path missing = folder_ / L"gone";
  const auto refused = UpdateLock::take(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Update refused: cannot lock " + path_text(missing) +
                                         " against a second update (" +
                                         error_text(ERROR_PATH_NOT_FOUND) + ")");
}

// A file with other names at the lock's name (a hard link of the running
// executable cannot even be opened as the lock is) is refused for what it
// is, and left as it is.
TEST_F(WindowsUpdate, LockNameWithOtherNamesIsRefusedForWhatItIs) {
  const fs::path lock = folder_ / L".update.lock";
  ASSERT_TRUE(::CreateHardLinkW(os::extended_path(lock).c_str(),
                                os::extended_path(executable_).c_str(), nullptr));
  const auto refused = UpdateLock::take(folder_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Update refused: cannot lock " + path_text(folder_) + " against a second update (" +
                path_text(lock) +
                " is in the way: it is a file with other names (hard links); delete it and "
                "update again)");
  // Both names still hold the build: neither the link nor the executable behind it was written to
  // or deleted by the refused attempt.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{".update.lock", previous_build_},
                                                         {"talvora.exe", previous_build_}}));
}

// The announced length is reserved for the staging file before the body is
// read: a build without room is refused at once (the server here never sends
// the body), and the staging file goes.
TEST_F(WindowsUpdate, BuildWithoutRoomIsRefusedBeforeItsBody) {
  const std::string build = marked_build("1.0.1");
  // Declared before the server, so it is destroyed after it and stays valid for a handler that is
  // still polling it.
  std::atomic<bool> done{false};
  PlainHttpServer server([&](const std::string&, const PlainHttpServer::Send& send) {
    // 3145728 is 3 * 1024 * 1024, which the error text gives as 3 MB. No body follows, so an
    // update that read first and reserved later would sit waiting.
    send("HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n");
    // Holds the connection open for up to 400 * 50 ms = 20 s, so that the client cannot mistake a
    // closed connection for the reason. Setting `done` ends the wait early.
    for (int i = 0; i < 400 && !done; ++i) ::Sleep(50);
  });
  auto context = whole_update_context();
  std::vector<std::uint64_t> asked;
  context->site.reserve = [&](NewFile&, std::uint64_t size, const fs::path&) {
    asked.push_back(size);
    return windows_error(ERROR_DISK_FULL);
  };
  const UpdateMetadata announcement = announce(build, "1.0.1", server.url("/talvora.exe"));
  EXPECT_EQ(run_task(context, announcement), false);
  done = true;
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Background download failed: Failed to write new binary to staging "
            "path: not enough free space for the 3 MB build in " +
                path_text(folder_) + ": " + error_text(ERROR_DISK_FULL) + "\n");
  // Exactly one request for room, with the announced length, not with the length of the small
  // `build` string.
  EXPECT_EQ(asked, std::vector<std::uint64_t>{3145728});
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", previous_build_}}));
}

// A staging file that was given more room than the build it receives ends
// where the build ends, and a file system that keeps what was asked (or has
// the room) reserves without complaint.
TEST_F(WindowsUpdate, FinishedFileHasTheBuildsLengthWhateverWasReserved) {
  const fs::path path = folder_ / L"staged";
  NewFile file;
  ASSERT_FALSE(create_new_file(path, file));
  // The returned error converts to false when there is none. Room for 1 MB is asked for, while the
  // build that follows has 13 bytes.
  EXPECT_FALSE(reserve_space(file, 1024 * 1024, folder_));
  const std::string build = "a short build";
  EXPECT_FALSE(file.finish(bytes_of(build), executable_));
  // Excess room would show as extra bytes after the text. The read also needs the file to be
  // closed for writing, since read_file() does not share write access.
  EXPECT_EQ(read_file(path), build);
}

// Ctrl+C while the staging file is still being written: the file is open,
// and the interruption's delete marks it to go when the process closes it.
TEST_F(WindowsUpdate, InterruptionDeletesAStagingFileThatIsStillOpen) {
  // Without a guard clean_up_for_interruption() does nothing and returns false, so it has to exist
  // before the call below.
  const InterruptionGuard update;
  Result<StagingFile> staging = prepare_update(site());
  ASSERT_TRUE(staging) << staging.error().message;
  const fs::path path = staging.value().temporary().path();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(clean_up_for_interruption());
  {
    // A Windows file that is marked for deletion goes when its last handle closes. Ending this
    // block closes the handle that the process would otherwise hold until its end.
    const StagingFile closed = std::move(staging).value();  // the process ends
  }
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", previous_build_}}));
}

TEST_F(WindowsUpdate, InterruptionDeletesTheTrackedFilesOnlyWhileAnUpdateRuns) {
  const fs::path staging = folder_ / L".update_new_1.tmp";
  const fs::path backup = folder_ / L".update_old_1.tmp";
  write_file(staging, "half a build");
  track_temporary(Temporary::Staging, staging);
  EXPECT_FALSE(clean_up_for_interruption());  // no update runs
  {
    const InterruptionGuard update;
    write_file(backup, "half a backup");
    // Tracked again inside the guard, since the call before it was made while no update was
    // running.
    track_temporary(Temporary::Staging, staging);
    track_temporary(Temporary::Backup, backup);
    // From here on the backup is no longer a temporary to clean up. Without this step an
    // interruption would delete the only copy of the previous build right after it was renamed.
    untrack_temporary(Temporary::Backup);  // renamed into place
    EXPECT_TRUE(clean_up_for_interruption());
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(backup));
  }
  EXPECT_FALSE(clean_up_for_interruption());
}

// 0 means that no ending was asked for. Atomic because the handler's thread writes it while the
// test reads it.
std::atomic<UINT> ended_with{0};
void record_end(UINT status) { ended_with = status; }

// Descriptor 2, to which the console handler writes, goes to a file for the
// scope.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(fs::path file) : file_(std::move(file)) {
    // Truncated on each open, so one path can serve for many captures, and binary, so that "\n" is
    // not written as "\r\n" and the text can be compared as it is.
    const int fd = ::_wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    // The original descriptor is duplicated before 2 is overwritten; otherwise there would be no
    // way back to the real standard error.
    saved_ = ::_dup(2);
    ::_dup2(fd, 2);
    ::_close(fd);
  }
  // A copy would hold the same saved descriptor and close it a second time.
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError() { restore(); }

  std::string text() {
    // The file has to be closed before it is read: while descriptor 2 still has it open for
    // writing, read_file() cannot open it. Capturing ends with this call.
    restore();
    return read_file(file_);
  }

 private:
  void restore() {
    // Makes a second call harmless: text() restores first, and the destructor then finds nothing
    // to do.
    if (saved_ < 0) return;
    ::_dup2(saved_, 2);
    ::_close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

// Headless Wine sends no Ctrl+Break, console close or session end, so each
// event goes to the handler directly, with the ending replaced: each cleans
// up as Ctrl+C does, waiting for a swap in progress first.
TEST_F(WindowsUpdate, EveryConsoleEventCleansUpAlike) {
  struct Case {
    DWORD event;
    std::string named;
  };
  const Case cases[] = {{CTRL_C_EVENT, "Ctrl+C"},
                        {CTRL_BREAK_EVENT, "Ctrl+Break"},
                        {CTRL_CLOSE_EVENT, "the console closing"},
                        {CTRL_LOGOFF_EVENT, "the session ending"},
                        {CTRL_SHUTDOWN_EVENT, "the session ending"}};
  const fs::path staging = folder_ / L".update_new_1.tmp";
  const fs::path backup = folder_ / L".update_old_1.tmp";
  const fs::path captured = root_.parent_path() / (root_.filename().wstring() + L".err");
  // From here on an ending only records its status and returns, so the test process lives through
  // the events. The replacement is process-wide and has to be taken out again at the end.
  replace_process_end(record_end);
  for (const Case& c : cases) {
    for (const bool during_swap : {false, true}) {
      SCOPED_TRACE(c.named + (during_swap ? " during a swap" : ""));
      // Each round deletes both files, so they are written anew for each event, with and without a
      // swap.
      write_file(staging, "half a build");
      write_file(backup, "half a backup");
      ended_with = 0;
      std::string line;
      {
        const InterruptionGuard update;
        track_temporary(Temporary::Staging, staging);
        track_temporary(Temporary::Backup, backup);
        CapturedStandardError err(captured);
        // An optional, so the swap can be ended in the middle of the scope, while the handler's
        // thread is waiting for it.
        std::optional<SwapInProgress> swap;
        if (during_swap) swap.emplace();
        std::atomic<bool> handled{false};
        // The handler needs its own thread: during a swap it blocks until the swap ends, and this
        // thread is the one that ends it. A direct call would wait forever.
        std::thread handler([&] { handled = on_console_event(c.event) != FALSE; });
        if (during_swap) {
          ::Sleep(100);
          EXPECT_EQ(ended_with.load(), 0u);  // still waiting for the renames
          EXPECT_TRUE(fs::exists(staging));
          // Noted before the swap is let go, because the waiting handler continues from there and
          // picks its wording by this: "after the new build was put in place" instead of "the
          // executable was left unchanged".
          note_swapped();
          swap.reset();
        }
        handler.join();
        EXPECT_TRUE(handled.load());
        // Read only after the join, when the handler has finished writing its line.
        line = err.text();
      }
      EXPECT_EQ(ended_with.load(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
      EXPECT_EQ(line, "[OTA UPDATER] Update interrupted by " + c.named +
                          (during_swap ? " after the new build was put in place\n"
                                       : "; the executable was left unchanged\n"));
      EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", previous_build_}}));
    }
  }
  // With no update running the event is left to Windows.
  ended_with = 0;
  {
    CapturedStandardError err(captured);
    // FALSE tells Windows that the event was not handled, so the next handler or the default one
    // takes it. Nothing may be printed or ended on this path.
    EXPECT_FALSE(on_console_event(CTRL_CLOSE_EVENT));
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(ended_with.load(), 0u);
  replace_process_end(nullptr);
  ::DeleteFileW(os::extended_path(captured).c_str());
}

// An event that waited for the renames ends the update even when the update
// would end at once after them: the swap's scope returns only after the
// ending, so neither the success line nor exit status 0 can come first.
TEST_F(WindowsUpdate, EventDuringTheSwapIsNeverLostToTheUpdatesEnd) {
  const fs::path captured = root_.parent_path() / (root_.filename().wstring() + L".err");
  replace_process_end(record_end);
  ended_with = 0;
  std::atomic<bool> handled{false};
  std::string line;
  {
    CapturedStandardError err(captured);
    // Declared outside the guard's block, so the thread can be joined after the update's scope has
    // closed, which is the order of a real update that ends at once.
    std::thread handler;
    {
      const InterruptionGuard update;
      {
        const SwapInProgress swap;
        handler = std::thread([&] { handled = on_console_event(CTRL_C_EVENT) != FALSE; });
        ::Sleep(100);  // the event now waits for the renames
        note_swapped();
      }
      // Checked right after the swap's scope closed and before the join. The status can be relied
      // on here only because leaving that scope waits for the handler to record its ending; a
      // scope that returned at once could leave 0.
      EXPECT_EQ(ended_with.load(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    handler.join();
    line = err.text();
  }
  EXPECT_TRUE(handled.load());
  EXPECT_EQ(line,
            "[OTA UPDATER] Update interrupted by Ctrl+C after the new build was put in place\n");
  replace_process_end(nullptr);
  ::DeleteFileW(os::extended_path(captured).c_str());
}

// The WinHTTP client keeps the libcurl client's rules.
class WinHttpDownload : public ::testing::Test {
 protected:
  // Each call uses a new client, so settings and connections do not carry over. The cap is the
  // largest body accepted, in bytes.
  static FetchOutcome fetch(const std::string& url, std::size_t cap = 1000,
                            HttpClient::Settings settings = {}) {
    return HttpClient(settings).get(url, cap);
  }
  // Empty means success. Tests can therefore compare with std::nullopt for a good download and
  // with a fault for a bad one.
  static std::optional<FetchFault> fault_of(const FetchOutcome& outcome) {
    if (const auto* failure = std::get_if<FetchFailure>(&outcome)) return failure->fault;
    return std::nullopt;
  }
};

TEST_F(WinHttpDownload, BodyStatusAndCaps) {
  struct Case {
    const char* name;
    std::string reply;
    std::size_t cap;
    std::optional<FetchFault> fault;
    long status;
    std::string detail = "";
  };
  // Two chunks of 6 and 5 bytes, 11 in all, and no announced length. The client can only notice
  // the excess while counting: a cap of 10 must fail and a cap of 11 must pass.
  const std::string chunked_over =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "6\r\nabcdef\r\n5\r\nghijk\r\n0\r\n\r\n";
  // Caps are inclusive: 6 bytes pass a cap of 6, and an announced 7 is refused as
  // AnnouncedTooLarge. A redirect without a Location counts as a plain status 302, while one with
  // an unusable or non-HTTPS target is NoResponse with the reason in `detail`.
  const Case cases[] = {
      {"whole body", response("HTTP/1.1 200 OK", "abcdef"), 6, std::nullopt, 0},
      {"status", response("HTTP/1.1 404 Not Found", "gone"), 100, FetchFault::Status, 404},
      {"unknown status", response("HTTP/1.1 599 Whatever", ""), 100, FetchFault::Status, 599},
      {"announced over the cap", response("HTTP/1.1 200 OK", "abcdefg"), 6,
       FetchFault::AnnouncedTooLarge, 0},
      {"chunked over the cap", chunked_over, 10, FetchFault::TooLarge, 0},
      {"chunked at the cap", chunked_over, 11, std::nullopt, 0},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 100, FetchFault::BodyRead,
       0},
      {"redirect to plain HTTP",
       response("HTTP/1.1 302 Found", "", "Location: http://127.0.0.1:9/x\r\n"), 100,
       FetchFault::NoResponse, 0, kRedirectNotHttps},
      {"relative redirect from plain HTTP",
       response("HTTP/1.1 301 Moved Permanently", "", "Location: /elsewhere\r\n"), 100,
       FetchFault::NoResponse, 0, kRedirectNotHttps},
      {"redirect without Location", response("HTTP/1.1 302 Found", "x"), 100, FetchFault::Status,
       302},
      {"redirect with an empty Location", response("HTTP/1.1 302 Found", "", "Location: \r\n"), 100,
       FetchFault::NoResponse, 0, kRedirectUnresolvable},
      {"redirect whose Location holds a space",
       response("HTTP/1.1 301 Moved Permanently", "", "Location: https://a b/x\r\n"), 100,
       FetchFault::NoResponse, 0, kRedirectUnresolvable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainHttpServer server(
        [&](const std::string&, const PlainHttpServer::Send& send) { send(c.reply); });
    const FetchOutcome outcome = fetch(server.url("/build"), c.cap);
    EXPECT_EQ(fault_of(outcome), c.fault);
    if (c.fault == FetchFault::Status) {
      EXPECT_EQ(std::get<FetchFailure>(outcome).status, c.status);
    }
    if (c.fault) {
      EXPECT_EQ(std::get<FetchFailure>(outcome).detail, c.detail);
    }
    // One request only, for the original path. For the redirects this shows that the target was
    // not fetched, also where it is on the same server, as /elsewhere is.
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/build"});
  }
}

TEST_F(WinHttpDownload, NothingListeningAndAddressesItCannotUse) {
  std::string closed;
  {
    // The server is started only to be given a port. After this block it is gone, so the address
    // is well formed but nobody listens there.
    PlainHttpServer server([](const std::string&, const PlainHttpServer::Send&) {});
    closed = server.url("/x");
  }
  for (const std::string& url :
       {closed, std::string("ftp://127.0.0.1/x"), std::string("http://user:pw@127.0.0.1:9/x")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(fault_of(fetch(url)), FetchFault::NoResponse);
  }
}

TEST_F(WinHttpDownload, RedirectsBeyondTheLimitAreRefusedWithTheReason) {
  PlainHttpServer server([](const std::string&, const PlainHttpServer::Send& send) {
    // The target is HTTPS, so the rule against plain HTTP does not apply and the limit of 0 is
    // what refuses it. Nothing is ever connected to at that address.
    send(response("HTTP/1.1 302 Found", "", "Location: https://127.0.0.1:9/x\r\n"));
  });
  HttpClient::Settings settings;
  settings.max_redirects = 0;
  const FetchOutcome outcome = fetch(server.url("/build"), 100, settings);
  ASSERT_EQ(fault_of(outcome), FetchFault::NoResponse);
  EXPECT_EQ(std::get<FetchFailure>(outcome).detail, "more than 0 redirects");
}

TEST_F(WinHttpDownload, StalledBodyIsAReadError) {
  std::atomic<bool> done{false};
  PlainHttpServer server([&](const std::string&, const PlainHttpServer::Send& send) {
    // Announces 1000 bytes and sends 3, then goes quiet for up to 100 * 50 ms = 5 s. With the
    // limit at one second the client should give up well before the server closes the connection,
    // so the stall itself is tested.
    send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
    for (int i = 0; i < 100 && !done; ++i) ::Sleep(50);
  });
  HttpClient::Settings settings;
  settings.low_speed_seconds = 1;
  EXPECT_EQ(fault_of(fetch(server.url("/slow"), 1000, settings)), FetchFault::BodyRead);
  done = true;
}

TEST_F(WindowsUpdate, WholeUpdateOverLoopback) {
  const std::string build = marked_build("1.0.1");
  PlainHttpServer server([&](const std::string&, const PlainHttpServer::Send& send) {
    send(response("HTTP/1.1 200 OK", build));
  });
  const UpdateMetadata announcement = announce(build, "1.0.1", server.url("/talvora.exe"));
  EXPECT_EQ(run_task(whole_update_context(), announcement), true);
  EXPECT_EQ(err_.str(), "");
  // The complete output in order: download, integrity, swap. The final line may come only after
  // the hash was checked, and an extra or missing line fails the comparison.
  EXPECT_EQ(out_.str(), "[OTA UPDATER] Securely downloading update binary v1.0.1 from " +
                            announcement.download_url +
                            "\n[OTA UPDATER] SHA-256 integrity verified successfully for v1.0.1 (" +
                            std::to_string(build.size()) + " bytes)\n" + swapped_line());
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", build},
                                                         {"talvora.exe.old", previous_build_}}));
}

// A build of another system is refused before anything is written.
TEST_F(WindowsUpdate, LinuxBuildIsRefusedAndNothingIsWritten) {
  // The length 28 is 22 characters of marker, 5 of "1.0.1" and the zero byte. Hash and marker are
  // in order, so the ELF header is what the refusal must rest on.
  const std::string build =
      testing::elf_header(testing::kElfX86_64) + std::string("talvora-build-version:1.0.1\0", 28);
  const VoidResult applied = apply(build, site());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message,
            "The new build cannot run here: the build is a Linux x86-64 executable, and this "
            "talvora runs on Windows x86-64 (nothing was changed)");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora.exe", previous_build_}}));
}

// A program built here, as Wine maps the Unix path it was built at.
fs::path built_program(const char* unix_path) { return fs::path(std::string("Z:") + unix_path); }

// The platform's run of real programs under ".tmp" names, as the staging
// file is named: started through their full names, with both streams read.
TEST_F(WindowsUpdate, BuildsRunOnceUnderTheStagingFilesName) {
  // These copies are made by the test itself and run for real: run_build_once() is called
  // directly, so the faked start_build of site() plays no part.
  const fs::path staged = folder_ / L".update_new_1.tmp";
  ASSERT_TRUE(::CopyFileW(os::extended_path(built_program(TALVORA_TEST_SIGNED_EXE)).c_str(),
                          os::extended_path(staged).c_str(), FALSE));
  const BuildStart good = run_build_once(staged, std::chrono::seconds(30));
  EXPECT_EQ(good.ending, BuildStart::Ending::Exited) << good.error.message();
  EXPECT_EQ(good.code, 0u);
  // Only the start is compared, so the test does not depend on the version the program was built
  // with.
  EXPECT_TRUE(good.output.starts_with("talvora ")) << good.output;

  const fs::path failing = folder_ / L".update_new_2.tmp";
  ASSERT_TRUE(::CopyFileW(os::extended_path(built_program(TALVORA_BUILD_FIXTURE)).c_str(),
                          os::extended_path(failing).c_str(), FALSE));
  const BuildStart bad = run_build_once(failing, std::chrono::seconds(30));
  EXPECT_EQ(bad.ending, BuildStart::Ending::Exited) << bad.error.message();
  EXPECT_EQ(bad.code, 1u);
  // The complaint must arrive in error_output alone, which shows that the two streams are kept
  // apart.
  EXPECT_EQ(bad.output, "");
  EXPECT_TRUE(bad.error_output.starts_with("build_fixture: this build does not start"))
      << bad.error_output;
}

// A scanner that holds the new file without leave to run it, for a moment
// after the update closed it, only delays the start.
TEST_F(WindowsUpdate, BuildHeldAMomentByAnotherProgramStillStarts) {
  const fs::path staged = folder_ / L".update_new_3.tmp";
  ASSERT_TRUE(::CopyFileW(os::extended_path(built_program(TALVORA_TEST_SIGNED_EXE)).c_str(),
                          os::extended_path(staged).c_str(), FALSE));
  // A share mode of 0 makes any other open of the file fail with a sharing violation until the
  // handle is closed, which the thread below does after 150 ms. The first attempt to start the
  // build should fall into that time.
  const HANDLE held = ::CreateFileW(os::extended_path(staged).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    ::Sleep(150);
    ::CloseHandle(held);
  });
  const BuildStart start = run_build_once(staged, std::chrono::seconds(30));
  // Joined before any check. A std::thread that is destroyed while still joinable ends the whole
  // process.
  release.join();
  EXPECT_EQ(start.ending, BuildStart::Ending::Exited) << start.error.message();
  EXPECT_TRUE(start.output.starts_with("talvora ")) << start.output;
}

// At the deadline the build is ended with its job, and the call returns.
TEST_F(WindowsUpdate, BuildThatHangsIsEndedAtTheDeadline) {
  // The program is the same one that exits with 1 under the name .update_new_2.tmp in the test
  // above. Under this name it is expected to hang, so the name must not be changed to match the
  // others.
  const fs::path sleeping = folder_ / L"sleeps.tmp";
  ASSERT_TRUE(::CopyFileW(os::extended_path(built_program(TALVORA_BUILD_FIXTURE)).c_str(),
                          os::extended_path(sleeping).c_str(), FALSE));
  const auto before = std::chrono::steady_clock::now();
  const BuildStart hung = run_build_once(sleeping, std::chrono::milliseconds(1500));
  EXPECT_EQ(hung.ending, BuildStart::Ending::TimedOut) << hung.error.message();
  // The deadline is 1.5 s; the bound of 10 s leaves room for a slow machine and still catches a
  // call that waits for the build to end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  // Its file is free again: nothing of it still runs.
  EXPECT_TRUE(::DeleteFileW(os::extended_path(sleeping).c_str())) << ::GetLastError();
}

}  // namespace
}  // namespace talvora::updater
