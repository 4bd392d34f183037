// One update task end to end against a loopback server: its lines on the two
// streams and the files it leaves beside the executable.

#include "updater/run_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "support/loopback_server.h"
#include "support/update_fixture.h"
#include "updater/http_client.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;
using testing::Exchange;
using testing::LoopbackServer;
using testing::response;
using testing::sha256_text;

// Builds carry the version they were made for, and an update whose build names another version
// than the announced one is refused even when digest and signature fit. So kBuild goes with an
// announcement of 1.0.1 and kSecondBuild with 1.0.2, both newer than the 1.0.0 that the contexts
// here run.
const std::string kBuild = testing::marked_build("1.0.1");
const std::string kSecondBuild = testing::marked_build("1.0.2");

// Answers each request with 200 and the same body, whatever the path. The body is moved into the
// returned function, which therefore stays usable after the caller's string is gone.
LoopbackServer::Respond serving(std::string body) {
  return [body = std::move(body)](const Exchange& e) { e.send(response("HTTP/1.1 200 OK", body)); };
}

// First line on out_, written once the announcement is accepted and the folder is locked. Version
// and address are printed as announced, so a test that changes the announcement has to pass the
// changed one.
std::string downloading(const UpdateMetadata& a) {
  return "[OTA UPDATER] Securely downloading update binary v" + a.version_available + " from " +
         a.download_url + "\n";
}

// Written after the digest, the signature and the version marker have passed, so its presence on
// out_ tells a failed swap from a failed download.
std::string verified(const UpdateMetadata& a, std::size_t size) {
  return "[OTA UPDATER] SHA-256 integrity verified successfully for v" + a.version_available +
         " (" + std::to_string(size) + " bytes)\n";
}

// UpdateFixture supplies the folder with the installed executable, the two captured streams and
// the helpers that sign an announcement, run it and list the files. The fixtures further down
// build on this class.
class RunUpdate : public testing::UpdateFixture {
 protected:
  // Last line on out_ after a successful swap. It is a member because it names executable_, so it
  // does not fit a test that points the context at another path.
  std::string swapped_line() const {
    return "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
           executable_.string() + "\n";
  }
};

// The plain success that the other tests vary: one request, three lines on out_, nothing on err_.
// Comparing files() with exactly two entries also catches a staging file or a half-made backup
// that stayed behind.
TEST_F(RunUpdate, SwapsTheBuildInPlaceAndKeepsTheOldOne) {
  LoopbackServer server(serving(kBuild));
  auto context = make_context();
  const UpdateMetadata announcement = signed_announcement("1.0.1", server.url("/t"), kBuild);

  EXPECT_TRUE(run(context, announcement));

  EXPECT_EQ(out_.str(),
            downloading(announcement) + verified(announcement, kBuild.size()) + swapped_line());
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                         {"talvora.old", previous_build_}}));
  // A new file under the common umask of 022 would get 0644 or 0755, so 0751 shows that the mode
  // was carried over from the executable that was replaced.
  EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0751));
  // The version is recorded after a success as well as after a failure;
  // FailedDownloadsLeaveTheFolderAlone checks the other half.
  EXPECT_TRUE(context->attempted_versions->contains("1.0.1"));
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/t"});
}

// The second run shares the context with the first, and by then talvora.old holds previous_build_.
// The backup must hold a whole build at each step, so deleting the old one first to make room
// would show up as a wrong entry in backups_seen.
TEST_F(RunUpdate, SecondUpdateReplacesTheFirstBackupOnlyByAWholeNewOne) {
  LoopbackServer first(serving(kBuild));
  LoopbackServer second(serving(kSecondBuild));
  auto context = make_context();
  ASSERT_TRUE(run(context, signed_announcement("1.0.1", first.url("/t"), kBuild)));

  const fs::path backup = folder_ / "talvora.old";
  std::vector<std::string> backups_seen;
  // Both hooks are set after the first update, so that backups_seen holds the steps of the second
  // one alone. Each looks at the backup and then calls the real function, which leaves the swap
  // itself unchanged.
  context->site.link = [&](const fs::path& from, const fs::path& to) {
    backups_seen.push_back(testing::read_file(backup));
    return link_path(from, to);
  };
  context->site.rename = [&](const fs::path& from, const fs::path& to) {
    backups_seen.push_back(testing::read_file(backup));
    return rename_path(from, to);
  };
  EXPECT_TRUE(run(context, signed_announcement("1.0.2", second.url("/t"), kSecondBuild)));

  // Before the link, before the backup's rename, before the final rename.
  EXPECT_EQ(backups_seen, (std::vector<std::string>{previous_build_, previous_build_, kBuild}));
  // One backup is kept: the second update pushes previous_build_ out, and talvora.old now holds
  // the build that the first update installed.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kSecondBuild},
                                                         {"talvora.old", kBuild}}));
}

TEST_F(RunUpdate, UpperCaseDigestIsAcceptedWhenTheSignatureCoversIt) {
  LoopbackServer server(serving(kBuild));
  UpdateMetadata announcement = signed_announcement("1.0.1", server.url("/t"), kBuild);
  for (char& c : announcement.sha256) c = static_cast<char>(std::toupper(c));
  // The signature covers the digest's text exactly as announced, not the bytes it stands for.
  // Changing the case of a letter therefore calls for a new signature, while the comparison with
  // the computed digest ignores case.
  announcement.signature_hex = testing::trusted_key().sign_hex(announcement.sha256);

  EXPECT_TRUE(run(make_context(), announcement));
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(testing::read_file(executable_), kBuild);
}

// The counterpart of the test above without the new signature: the digest still matches the body
// in spite of its case, so the signature is the check that refuses the update.
TEST_F(RunUpdate, UpperCaseDigestFailsWhenTheLowerCaseTextWasSigned) {
  LoopbackServer server(serving(kBuild));
  UpdateMetadata announcement = signed_announcement("1.0.1", server.url("/t"), kBuild);
  for (char& c : announcement.sha256) c = static_cast<char>(std::toupper(c));

  EXPECT_FALSE(run(make_context(), announcement));
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Background download failed: [OTA SECURITY] Ed25519 signature "
            "verification FAILED \u2014 binary rejected and discarded. Possible supply-chain "
            "tampering detected.\n");
}

// Failures of the download and its checks: each leaves the folder as it was.
struct DownloadCase {
  const char* name;
  // Answers the requests of this case's own server. Cases that are refused before any request
  // still need one, because the server is started before the announcement is changed.
  std::function<void(const Exchange&)> respond;
  // Turns the announcement of kBuild at the server's "/t" into the case's.
  std::function<void(UpdateMetadata&, const LoopbackServer&)> change;
  std::string message;  // after "[OTA UPDATER] Background download failed: "
  bool downloads;       // the download line is written
};

// The version is part of the fixed text, so this fits announcements of 1.0.1 alone. It is the
// message for a signature_hex without a value; an empty string counts as a signature that fails
// and gives kBadSignature.
const std::string kAbsent =
    "[OTA SECURITY] CRITICAL: Update v1.0.1 rejected \u2014 Ed25519 signature absent. All OTA "
    "binaries MUST carry a server-signed Ed25519 signature. Unsigned binary discarded.";
// One text for each signature that is present but does not verify: empty, not hex, made by another
// key, or made over another text.
const std::string kBadSignature =
    "[OTA SECURITY] Ed25519 signature verification FAILED \u2014 binary rejected and discarded. "
    "Possible supply-chain tampering detected.";

// The cases follow the order in which an update can fail: version, address, request, status, body,
// digest, signature. The download line appears from "nothing listens" on, because version and
// address have passed by then. Each case spoils one thing and leaves the rest valid, so that an
// earlier check cannot hide the one under test. Changing the version or the address does not spoil
// the signature, which covers the digest alone.
std::vector<DownloadCase> download_cases() {
  const auto serve_build = [](const Exchange& e) { e.send(response("HTTP/1.1 200 OK", kBuild)); };
  const auto keep = [](UpdateMetadata&, const LoopbackServer&) {};
  return {
      {"not newer", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.version_available = "v1.0.0"; },
       "Available version 'v1.0.0' is not newer than current '1.0.0'", false},
      {"ftp", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.download_url = "ftp://127.0.0.1/t"; },
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "ftp://127.0.0.1/t",
       false},
      {"user-info trick", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) {
         // Everything before the "@" is user information, so the host is example.com and "80" is a
         // password. Plain http is accepted for a loopback host, and a check that compared only
         // the start of the address would take this one for localhost.
         a.download_url = "http://localhost:80@example.com/x";
       },
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "http://localhost:80@example.com/x",
       false},
      {"longer host name", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) {
         // The host begins with the loopback address but is a name under example.com, so the whole
         // host has to be compared, not a prefix.
         a.download_url = "http://127.0.0.1.example.com/x";
       },
       "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
       "http://127.0.0.1.example.com/x",
       false},
      {"nothing listens", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) {
         a.download_url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/t";
       },
       "Failed to send update download request", true},
      {"redirect to plain http",
       [](const Exchange& e) {
         e.send(response("HTTP/1.1 302 Found", "", "Location: http://127.0.0.1:1/elsewhere\r\n"));
       },
       keep, "Failed to send update download request: redirect to a non-HTTPS address refused",
       true},
      {"redirect with an empty Location",
       [](const Exchange& e) { e.send(response("HTTP/1.1 302 Found", "", "Location: \r\n")); },
       keep,
       "Failed to send update download request: redirect refused: its Location cannot be "
       "resolved",
       true},
      {"redirect whose Location holds a space",
       [](const Exchange& e) {
         // The space makes redirect_target return nullopt, which is reported apart from a target
         // that resolves but is not HTTPS.
         e.send(response("HTTP/1.1 301 Moved Permanently", "", "Location: https://a b/t\r\n"));
       },
       keep,
       "Failed to send update download request: redirect refused: its Location cannot be "
       "resolved",
       true},
      {"404", [](const Exchange& e) { e.send(response("HTTP/1.1 404 Not Found", "gone")); }, keep,
       "Update server returned HTTP error: 404 Not Found", true},
      {"status without a reason phrase",
       [](const Exchange& e) { e.send(response("HTTP/1.1 599 Whatever", "")); }, keep,
       "Update server returned HTTP error: 599 <unknown status code>", true},
      {"redirect status that is not followed",
       [](const Exchange& e) {
         // A Location alone does not make a redirect: 304 is reported as an HTTP error although
         // the header names an HTTPS address.
         e.send(response("HTTP/1.1 304 Not Modified", "", "Location: https://example.com/\r\n"));
       },
       keep, "Update server returned HTTP error: 304 Not Modified", true},
      {"body cut short",
       [](const Exchange& e) {
         // The header promises 1000 bytes and the connection closes after kBuild. This needs
         // kBuild to be shorter than 1000 bytes, or the body would count as complete and fail at
         // the digest instead.
         e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + kBuild);
       },
       keep, "Error reading response chunk", true},
      {"hash mismatch",
       [](const Exchange& e) { e.send(response("HTTP/1.1 200 OK", kBuild + "tampered")); }, keep,
       "Cryptographic integrity mismatch! Expected SHA-256: " + sha256_text(kBuild) +
           ", Computed: " + sha256_text(kBuild + "tampered"),
       true},
      {"hash mismatch shows the announced text untrimmed", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.sha256 = " 00 "; },
       "Cryptographic integrity mismatch! Expected SHA-256:  00 , Computed: " + sha256_text(kBuild),
       true},
      {"no signature", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.signature_hex.reset(); }, kAbsent, true},
      {"empty signature", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.signature_hex = ""; }, kBadSignature, true},
      {"signature by another key", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) {
         // The text signed is the right one, so the key is the one thing wrong with this
         // signature.
         a.signature_hex = testing::SigningKey().sign_hex(a.sha256);
       },
       kBadSignature, true},
      {"signature over another text", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) {
         // The trusted key signs the digest followed by a space, while the announcement holds it
         // without one. The signed text is compared as it stands, without trimming.
         a.signature_hex = testing::trusted_key().sign_hex(a.sha256 + " ");
       },
       kBadSignature, true},
      {"signature that is not hex", serve_build,
       [](UpdateMetadata& a, const LoopbackServer&) { a.signature_hex = "not hex"; }, kBadSignature,
       true},
  };
}

TEST_F(RunUpdate, FailedDownloadsLeaveTheFolderAlone) {
  // The streams belong to the fixture and are shared by the cases, so they are emptied first;
  // server, announcement and context are made anew for each case.
  for (const DownloadCase& c : download_cases()) {
    SCOPED_TRACE(c.name);
    out_.str("");
    err_.str("");
    LoopbackServer server(c.respond);
    UpdateMetadata announcement = signed_announcement("1.0.1", server.url("/t"), kBuild);
    // Runs after signing, so a change to the digest leaves the old signature in place unless the
    // case signs again.
    c.change(announcement, server);
    auto context = make_context();

    EXPECT_FALSE(run(context, announcement));

    EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: " + c.message + "\n");
    EXPECT_EQ(out_.str(), c.downloads ? downloading(announcement) : "");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
    // Refused announcements are recorded too, under the text as announced: the "not newer" case is
    // found as "v1.0.0", with its "v".
    EXPECT_TRUE(context->attempted_versions->contains(announcement.version_available));
  }
}

// Texts of the announcement that reach the terminal are refused when they
// hold a control character or are not UTF-8, before anything is written or
// fetched, and the line shows the value escaped.
TEST_F(RunUpdate, ControlCharactersInTheAnnouncementAreRefusedBeforeAnyOutput) {
  LoopbackServer server(serving(kBuild));
  const std::string url = server.url("/t");
  // Printed raw, this text would start a line of its own that looks like the updater's report of a
  // successful swap.
  const std::string forged = "\n[OTA UPDATER] Atomic binary swap successful.";
  struct Case {
    const char* member;
    std::string value;
    std::string escaped;
    const char* why = "holds a control character";
  };
  const Case cases[] = {
      {"version_available", "1.0.1" + forged,
       "\"1.0.1\\n[OTA UPDATER] Atomic binary swap successful.\""},
      {"version_available", "1.0.1\x1b[8m", "\"1.0.1\\e[8m\""},
      {"version_available", "1.0.1\r", "\"1.0.1\\r\""},
      {"version_available", "1.0.1\x7f", "\"1.0.1\\x7f\""},
      {"version_available",
       "1.0.1\xc2\x9b"
       "2K",
       "\"1.0.1\\u009b2K\""},
      {"download_url", url + "\x1b]0;title\x07", "\"" + url + "\\e]0;title\\x07\""},
      {"download_url", url + "\t", "\"" + url + "\\t\""},
      {"download_url", url + std::string("\0", 1), "\"" + url + "\\x00\""},
      {"sha256", sha256_text(kBuild) + "\n", "\"" + sha256_text(kBuild) + "\\n\""},
      {"version_available", "1.0.1\xff", "\"1.0.1\\xff\"", "is not UTF-8"},
      {"download_url", url + "\xe2\xa2", "\"" + url + "\\xe2\\xa2\"", "is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    out_.str("");
    err_.str("");
    UpdateMetadata announcement = signed_announcement("1.0.1", url, kBuild);
    // The member is compared as a string_view because comparing two char pointers with == would
    // compare addresses. The digest is not signed again after the change: the refusal comes before
    // the signature is looked at.
    if (std::string_view(c.member) == "version_available") announcement.version_available = c.value;
    if (std::string_view(c.member) == "download_url") announcement.download_url = c.value;
    if (std::string_view(c.member) == "sha256") announcement.sha256 = c.value;

    EXPECT_FALSE(run(make_context(), announcement));

    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), std::string("[OTA UPDATER] Background download failed: Update "
                                      "announcement refused: `") +
                              c.member + "` " + c.why + ": " + c.escaped + "\n");
  }
  // One server stands behind all the cases, so an empty list here means that none of them sent a
  // request.
  EXPECT_EQ(server.paths(), std::vector<std::string>{});
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
}

// An update never runs unlocked: a folder that cannot be opened refuses it.
TEST_F(RunUpdate, FolderThatCannotBeLockedRefusesTheUpdate) {
  LoopbackServer server(serving(kBuild));
  auto context = make_context();
  const fs::path missing = folder_ / "missing";
  // The lock is taken on the folder that holds the executable. This one does not exist, so opening
  // it fails with "No such file or directory", and the update stops before the download line.
  context->site.executable_path = [missing] { return Result<fs::path>(missing / "talvora"); };
  EXPECT_FALSE(run(context, signed_announcement("1.0.1", server.url("/t"), kBuild)));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: Update refused: cannot lock " +
                            missing.string() +
                            " against a second update (No such file or directory)\n");
  EXPECT_EQ(server.paths(), std::vector<std::string>{});
}

// The announced length is reserved for the staging file before the body is
// read: a build without room is refused at once (the server here never sends
// the body), and the staging file goes.
TEST_F(RunUpdate, BuildWithoutRoomIsRefusedBeforeItsBody) {
  struct Case {
    const char* name;
    std::errc error;
    std::string message;
  };
  const Case cases[] = {
      {"file system full", std::errc::no_space_on_device,
       "not enough free space for the 2 MB build in " + folder_.string() +
           ": No space left on device"},
      {"other failure", std::errc::io_error,
       "cannot reserve space for the 2 MB build in " + folder_.string() + ": Input/output error"},
  };
  // One byte more than 1 MiB, that is 1048577 bytes. The messages say 2 MB because the size is
  // rounded up to whole megabytes, so that the text does not promise that 1 MB would be enough.
  const std::size_t announced = 1024 * 1024 + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    err_.str("");
    // Sends the headers alone and then waits for the client to hang up. An update that tried to
    // read the body before reserving room would be stuck here until the 20 seconds are over.
    LoopbackServer server([&](const Exchange& e) {
      e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n");
      e.wait_for_close(20'000);
    });
    auto context = make_context();
    std::vector<std::uint64_t> asked;
    // Stands in for the real reservation and fails with the case's error. It also records the size
    // it was asked for, so that the check below can show one call with the announced length.
    context->site.reserve = [&](NewFile&, std::uint64_t size, const fs::path& folder) {
      asked.push_back(size);
      EXPECT_EQ(folder, folder_);
      return std::make_error_code(c.error);
    };
    const UpdateMetadata announcement = signed_announcement("1.0.1", server.url("/t"), kBuild);
    EXPECT_FALSE(run(context, announcement));
    EXPECT_EQ(err_.str(),
              "[OTA UPDATER] Background download failed: Failed to write new binary "
              "to staging path: " +
                  c.message + "\n");
    // The request had to be sent to learn the length, so the download line is there although the
    // refusal concerns disk space.
    EXPECT_EQ(out_.str(), downloading(announcement));
    EXPECT_EQ(asked, std::vector<std::uint64_t>{announced});
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
  }
}

// A small file system of its own (a tmpfs, where the test may mount one, as
// CI's root may): a build larger than its free space is refused before its
// body, one that fits is installed with its exact length.
TEST_F(RunUpdate, SmallFileSystemRefusesABuildThatCannotFitAndTakesOneThatFits) {
  const fs::path mount = folder_ / "small";
  fs::create_directory(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // A guard rather than a call at the end, so that the mount also goes when a check throws or
  // returns early. MNT_DETACH takes it out of the tree even while a file in it is still open. The
  // guard runs at the end of the test body, before the fixture is torn down.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};
  const fs::path executable = mount / "talvora";
  testing::write_file(executable, previous_build_);
  fs::permissions(executable, fs::perms::owner_all);
  // The filler follows a complete kBuild, so the version marker is intact and the lack of room is
  // what refuses this build. It is 2 MiB plus the length of kBuild, which rounds up to the 3 MB of
  // the message.
  const std::string large = kBuild + std::string(2 * 1024 * 1024, '#');
  // The large build comes first, while the executable still holds previous_build_, which the
  // failing branch checks. The loop runs over pointers so that the address tells which build it
  // is.
  for (const std::string* build : {&large, &kBuild}) {
    out_.str("");
    err_.str("");
    LoopbackServer server(serving(*build));
    auto context = make_context();
    context->site.executable_path = [executable] { return Result<fs::path>(executable); };
    const bool fits = build == &kBuild;
    SCOPED_TRACE(fits ? "fits" : "too large");
    EXPECT_EQ(run(context, signed_announcement("1.0.1", server.url("/t"), *build)), fits);
    if (fits) {
      EXPECT_EQ(err_.str(), "");
      // Reserving room can make the staging file longer than what has been written to it; the
      // installed file has to end with the build.
      EXPECT_EQ(fs::file_size(executable), kBuild.size());
      EXPECT_EQ(testing::read_file(executable), kBuild);
    } else {
      EXPECT_EQ(err_.str(),
                "[OTA UPDATER] Background download failed: Failed to write new binary to staging "
                "path: not enough free space for the 3 MB build in " +
                    mount.string() + ": No space left on device\n");
      EXPECT_EQ(testing::read_file(executable), previous_build_);
    }
    // files() lists the fixture's folder, not the mount, so the names are collected here. They are
    // sorted because a directory iterator gives no particular order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        fits ? std::vector<std::string>{"talvora", "talvora.old"}
             : std::vector<std::string>{"talvora"};
    EXPECT_EQ(names, expected);
  }
}

// A staging file that was given more room than the build it receives ends
// where the build ends.
TEST(StagingSpace, FinishedFileHasTheBuildsLengthWhateverWasReserved) {
  // This test has no fixture, so it makes its own folder. The process id in the name keeps test
  // processes that run at the same time apart.
  const fs::path folder =
      fs::temp_directory_path() / ("talvora-reserve-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path path = folder / "staged";
  NewFile file;
  ASSERT_FALSE(create_new_file(path, file));
  // These functions return an error code, so false means success. The reservation makes the file
  // 1048576 bytes long at once; finish then writes 13 bytes and has to cut the rest, or the file
  // would end in a long run of zeros.
  ASSERT_FALSE(reserve_space(file, 1024 * 1024, folder));
  EXPECT_EQ(fs::file_size(path), 1024u * 1024);
  const std::string build = "a short build";
  EXPECT_FALSE(
      file.finish({reinterpret_cast<const unsigned char*>(build.data()), build.size()}, folder));
  EXPECT_EQ(testing::read_file(path), build);
  fs::remove_all(folder);
}

TEST_F(RunUpdate, RedirectIsNotFollowedToPlainHttp) {
  // The target is a real server with the right build, so following the redirect would succeed, and
  // its empty list of paths shows that nobody asked. It is declared before the server whose answer
  // refers to it, and so outlives it.
  LoopbackServer target(serving(kBuild));
  LoopbackServer server([&](const Exchange& e) {
    e.send(
        response("HTTP/1.1 301 Moved Permanently", "", "Location: " + target.url("/t") + "\r\n"));
  });
  EXPECT_FALSE(run(make_context(), signed_announcement("1.0.1", server.url("/t"), kBuild)));
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Background download failed: Failed to send update download request: "
            "redirect to a non-HTTPS address refused\n");
  EXPECT_TRUE(target.paths().empty());
}

TEST_F(RunUpdate, StalledBodyIsAbortedAsAReadError) {
  LoopbackServer server([](const Exchange& e) {
    // Promises 1000 bytes, sends kBuild and then falls silent with the connection open, unlike the
    // case "body cut short", where the connection closes. Both end in the same message.
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + kBuild);
    e.wait_for_close(10'000);
  });
  auto context = make_context();
  HttpClient::Settings settings;
  // One second without enough data ends the transfer, well before the server stops waiting after
  // 10 seconds. The settings are handed over when a client is made, so the context gets a new
  // client.
  settings.low_speed_seconds = 1;
  context->http_client = std::make_shared<const HttpClient>(settings);
  EXPECT_FALSE(run(context, signed_announcement("1.0.1", server.url("/t"), kBuild)));
  EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: Error reading response chunk\n");
}

// HTTPS against a certificate made for the test; /hop/N redirects N times.
class RunUpdateOverTls : public RunUpdate {
 protected:
  void SetUp() override {
    RunUpdate::SetUp();
    // The answer needs the server's own address, known only once the server exists. It reads
    // server_ when a request arrives, and that is after this assignment, since the first request
    // comes from a test body.
    server_ = std::make_unique<LoopbackServer>(
        [this](const Exchange& e) {
          // The number after "/hop/" is the count of redirects left: "/hop/2" leads to "/hop/1",
          // then to "/hop/0", which serves the build. Any other path, such as "/t", serves it at
          // once.
          if (e.path.starts_with("/hop/") && e.path != "/hop/0") {
            const int left = std::stoi(e.path.substr(5));
            // The redirect has a body of its own. The download succeeds only if that text is left
            // out of what is hashed and installed.
            e.send(
                response("HTTP/1.1 302 Found", "moved elsewhere",
                         "Location: " + server_->url("/hop/" + std::to_string(left - 1)) + "\r\n"));
          } else {
            e.send(response("HTTP/1.1 200 OK", kBuild));
          }
        },
        &testing::loopback_tls_identity());
  }

  // Names the test's own certificate as the authority to trust. With the client that
  // make_context() supplies, the same server is refused, as UntrustedCertificateFails shows.
  std::shared_ptr<UpdaterContext> trusting_context() {
    auto context = make_context();
    HttpClient::Settings settings;
    settings.ca_file = testing::loopback_tls_identity().certificate;
    context->http_client = std::make_shared<const HttpClient>(settings);
    return context;
  }

  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(RunUpdateOverTls, DownloadsOverHttps) {
  EXPECT_TRUE(run(trusting_context(), signed_announcement("1.0.1", server_->url("/t"), kBuild)));
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                         {"talvora.old", previous_build_}}));
}

TEST_F(RunUpdateOverTls, FollowsUpToFiveRedirectsToHttps) {
  EXPECT_TRUE(
      run(trusting_context(), signed_announcement("1.0.1", server_->url("/hop/5"), kBuild)));
  EXPECT_EQ(err_.str(), "");
  // Five redirects make six requests, and the last one, "/hop/0", brings the build.
  EXPECT_EQ(server_->paths(),
            (std::vector<std::string>{"/hop/5", "/hop/4", "/hop/3", "/hop/2", "/hop/1", "/hop/0"}));
}

// "/hop/6" needs one redirect more than the limit of five, so together with the test above it pins
// the limit from both sides.
TEST_F(RunUpdateOverTls, SixthRedirectFails) {
  EXPECT_FALSE(
      run(trusting_context(), signed_announcement("1.0.1", server_->url("/hop/6"), kBuild)));
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Background download failed: Failed to send update download request: "
            "more than 5 redirects\n");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
}

// The certificate is not trusted without trusting_context(). The line is the one for a connection
// that cannot be made and does not mention the certificate.
TEST_F(RunUpdateOverTls, UntrustedCertificateFails) {
  EXPECT_FALSE(run(make_context(), signed_announcement("1.0.1", server_->url("/t"), kBuild)));
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Background download failed: Failed to send update download request\n");
}

// The swap, after a download that passed every check.
class UpdateSwap : public RunUpdate {
 protected:
  // Server, context and announcement are members, so that a test can replace a hook of
  // context_->site or change the announcement and then run the update, several times if need be.
  void SetUp() override {
    RunUpdate::SetUp();
    server_ = std::make_unique<LoopbackServer>(serving(kBuild));
    context_ = make_context();
    announcement_ = signed_announcement("1.0.1", server_->url("/t"), kBuild);
  }

  // Compares both streams as a whole, so a test that calls this more than once has to empty them
  // in between. The verified line expected on out_ shows that the download passed and that the
  // swap is what failed.
  void expect_failure(const std::string& message) {
    EXPECT_FALSE(run(context_, announcement_));
    EXPECT_EQ(out_.str(), downloading(announcement_) + verified(announcement_, kBuild.size()));
    EXPECT_EQ(err_.str(), "[OTA UPDATER] Failed to apply binary swap: " + message + "\n");
  }

  std::unique_ptr<LoopbackServer> server_;
  std::shared_ptr<UpdaterContext> context_;
  UpdateMetadata announcement_;
};

// The check after the download accepts the digest despite the trailing space, and the signature is
// renewed to cover the space. The swap hashes the staged build once more and compares with the
// text exactly as announced, so this second comparison is the one that fails.
TEST_F(UpdateSwap, TrailingSpaceInTheDigestIsCaughtByTheRehash) {
  announcement_.sha256 += " ";
  announcement_.signature_hex = testing::trusted_key().sign_hex(announcement_.sha256);
  expect_failure("Binary swap aborted: SHA-256 digest mismatch. Expected: " + announcement_.sha256 +
                 ", Got: " + sha256_text(kBuild));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
}

// The folder is locked before the download: an executable whose folder is
// unknown fails there, before anything is downloaded.
TEST_F(UpdateSwap, ExecutablePathUnknownOrWithoutAFolderFailsBeforeTheDownload) {
  // The first case fails to find the path at all. The second yields the bare name "talvora", which
  // has no folder part, so there is nothing to lock and nowhere to put the staging file.
  const std::pair<std::function<Result<fs::path>()>, std::string> cases[] = {
      {[] { return Result<fs::path>(Error{"Input/output error"}); },
       "Failed to resolve current running executable path: Input/output error"},
      {[] { return Result<fs::path>(fs::path("talvora")); },
       "Cannot determine parent directory of current executable"},
  };
  for (const auto& [executable_path, message] : cases) {
    SCOPED_TRACE(message);
    err_.str("");
    context_->site.executable_path = executable_path;
    EXPECT_FALSE(run(context_, announcement_));
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: " + message + "\n");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
  }
  EXPECT_EQ(server_->paths(), std::vector<std::string>{});
}

// What the swap would meet is refused when the lock is taken, before the
// request: the line names only files that exist, and nothing is changed.
TEST_F(UpdateSwap, FolderOrBackupThatCannotTakeTheSwapIsRefusedBeforeTheDownload) {
  struct Case {
    const char* name;
    // Prepares the folder just before the run. The case then lists in left what must be there
    // afterwards, including whatever was planted.
    std::function<void()> plant;
    std::function<std::error_code(const fs::path&, NewFile&)> create;  // null: the real one
    std::function<std::string()> message;  // after "[OTA UPDATER] Background download failed: "
    std::map<std::string, std::string> left;
  };
  const fs::path backup = folder_ / "talvora.old";
  // Makes a create hook that fails with the given reason without touching the disk. The test thus
  // does not depend on real permissions, which would not stop a process running as root.
  const auto refuse_with = [](std::errc reason) {
    return [reason](const fs::path&, NewFile&) { return std::make_error_code(reason); };
  };
  const auto backup_is_a_folder = [&] {
    return "Failed to rename currently running executable to .old: the previous backup " +
           backup.string() +
           " is a folder, not a file; move it away and update again (nothing was changed)";
  };
  const auto cannot_create = [this](std::string why) {
    return [this, why] {
      return "Failed to write new binary to staging path: cannot create a file in " +
             folder_.string() + ": " + why;
    };
  };
  // The first two cases fake the failure through create. The others plant a real folder and use
  // the real function: one at the staging name, which cannot be cleared away, and two at the
  // backup's name, where a folder is refused whether it is empty or not.
  const std::vector<Case> cases = {
      {"read-only file system",
       [] {},
       refuse_with(std::errc::read_only_file_system),
       cannot_create("Read-only file system"),
       {{"talvora", previous_build_}}},
      {"folder without write permission",
       [] {},
       refuse_with(std::errc::permission_denied),
       cannot_create("Permission denied"),
       {{"talvora", previous_build_}}},
      // A folder that is not empty cannot be deleted to make room.
      {"folder at the staging name",
       [this] { fs::create_directories(folder_ / staging_name() / "inside"); },
       nullptr,
       [this] {
         return "Failed to write new binary to staging path: " +
                (folder_ / staging_name()).string() + " could not be deleted: Is a directory";
       },
       {{"talvora", previous_build_}, {staging_name(), "<folder>"}}},
      {"backup that is a folder",
       [&] { fs::create_directories(backup / "inside"); },
       nullptr,
       backup_is_a_folder,
       {{"talvora", previous_build_}, {"talvora.old", "<folder>"}}},
      {"backup that is an empty folder",
       [&] { fs::create_directory(backup); },
       nullptr,
       backup_is_a_folder,
       {{"talvora", previous_build_}, {"talvora.old", "<folder>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    err_.str("");
    // Folders planted by an earlier case are still there, since a refused update changes nothing.
    // They are removed so that each case meets the executable and its own obstacle alone.
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path() != executable_) fs::remove_all(entry.path());
    }
    c.plant();
    // Set in each round because the context is shared: a hook left from the case before would
    // otherwise fail this one too.
    context_->site.create = c.create ? c.create : create_new_file;
    // The server counts over all the cases, so the number is taken before the run and must be the
    // same after it.
    const std::size_t requests = server_->paths().size();

    EXPECT_FALSE(run(context_, announcement_));

    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: " + c.message() + "\n");
    EXPECT_EQ(files(), c.left);
    EXPECT_EQ(server_->paths().size(), requests) << "the build was requested";
  }
}

// Backups that a rename replaces as they are: a hard link of the executable
// (the rename between two names of one file does nothing), a link to a
// folder (the link is replaced, never followed) and a read-only file.
TEST_F(UpdateSwap, BackupsThatAreLinksOrReadOnlyAreReplacedAndNothingIsLeft) {
  const fs::path backup = folder_ / "talvora.old";
  // Lies beside the test's folder, not in it, so that files() does not list it. Its name is
  // derived from that folder's name.
  const fs::path elsewhere = folder_.parent_path() / (folder_.filename().string() + "-elsewhere");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  // In the hard-link case the backup and the executable are one file. A further link to it,
  // renamed onto the backup, would leave both names in place, and the extra one would then show up
  // in files().
  const Case cases[] = {
      {"hard link of the executable", [&] { fs::create_hard_link(executable_, backup); }},
      {"link to a folder elsewhere", [&] { fs::create_directory_symlink(elsewhere, backup); }},
      {"read-only file",
       [&] {
         testing::write_file(backup, "an earlier backup");
         fs::permissions(backup, fs::perms(0444));
       }},
  };
  fs::create_directory(elsewhere);
  testing::write_file(elsewhere / "kept", "not ours");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before left kBuild in place, so the old build is written back. Removing the backup
    // takes away a link itself and not the folder it points to. Context and version are the same
    // in each round: a version already attempted does not stop run_update.
    testing::write_file(executable_, previous_build_);
    fs::remove(backup);
    c.plant();

    EXPECT_TRUE(run(context_, announcement_)) << err_.str();

    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                           {"talvora.old", previous_build_}}));
    // Had the link been followed, the backup would have ended up in this folder instead of
    // replacing the link.
    EXPECT_EQ(testing::read_file(elsewhere / "kept"), "not ours");
  }
  fs::remove_all(elsewhere);
}

TEST_F(UpdateSwap, FailedFinalRenameAfterTheHardLinkLeavesThePreviousBuildAlone) {
  std::ofstream(folder_ / "talvora.old") << "backup of an earlier update";
  // Fails the rename that puts the new build into place, but lets through one that would bring the
  // backup back, so a rollback by rename would not be blocked by the test.
  context_->site.rename = [&](const fs::path& from, const fs::path& to) {
    if (to == executable_ && from != folder_ / "talvora.old") {
      return std::make_error_code(std::errc::permission_denied);
    }
    return rename_path(from, to);
  };
  expect_failure("Failed to swap new binary into place, rolled back: Permission denied");
  // By then the earlier backup has already been replaced by the new one, so both names hold
  // previous_build_. The mode checked next is that of the untouched executable.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_},
                                                         {"talvora.old", previous_build_}}));
  EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0751));
}

// The backup's name normally comes from the executable's. The byte ff makes this name invalid
// UTF-8, so "app" takes its place in the backup's name, while the new build still goes to the
// exact path of the old one.
TEST_F(UpdateSwap, RunningExecutableNameThatIsNotUtf8BacksUpAsApp) {
  const fs::path odd = folder_ / "talvora\xff";
  fs::rename(executable_, odd);
  context_->site.executable_path = [odd] { return Result<fs::path>(odd); };
  EXPECT_TRUE(run(context_, announcement_));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora\xff", kBuild},
                                                         {"app.old", previous_build_}}));
}

// Builds whose own markers do not name the announced version, though their
// digest is signed: the executable is never touched.
struct BuildVersionCase {
  const char* name;
  // Served and signed as it is, so that digest and signature fit and the version marker is the one
  // check left to fail.
  std::string build;
  std::string announced;
  std::string message;  // after "[OTA UPDATER] Background download failed: "
};

TEST_F(RunUpdate, BuildsThatDoNotCarryTheAnnouncedVersionAreRefused) {
  // Mentions 1.0.1 as plain text but holds no marker. It shows that a version counts only behind
  // the marker's prefix.
  const std::string unmarked = "#!/bin/sh\necho talvora 1.0.1\n";
  // With two markers, one that matches is not enough: kBuild carries 1.0.1 as announced, but the
  // appended 1.0.2 refuses the build and is the version named. A prefix with nothing after it
  // counts as no marker.
  const std::vector<BuildVersionCase> cases = {
      {"older build relabelled as a later version", kBuild, "99.0.0",
       "Build version mismatch! Announced version: 99.0.0, Build version: 1.0.1. Binary "
       "discarded."},
      {"build without a marker", unmarked, "1.0.1",
       "Build version unverifiable! Announced version: 1.0.1, but the build carries no version "
       "marker. Binary discarded."},
      {"prefix without a version", unmarked + testing::version_marker(""), "1.0.1",
       "Build version unverifiable! Announced version: 1.0.1, but the build carries no version "
       "marker. Binary discarded."},
      {"two markers that disagree", kBuild + testing::version_marker("1.0.2"), "1.0.1",
       "Build version mismatch! Announced version: 1.0.1, Build version: 1.0.2. Binary "
       "discarded."},
  };
  for (const BuildVersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    err_.str("");
    LoopbackServer server(serving(c.build));
    const UpdateMetadata announcement = signed_announcement(c.announced, server.url("/t"), c.build);

    EXPECT_FALSE(run(make_context(), announcement));

    // The verified line is absent, because the marker is checked before that line is written.
    EXPECT_EQ(out_.str(), downloading(announcement));
    EXPECT_EQ(err_.str(), "[OTA UPDATER] Background download failed: " + c.message + "\n");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
  }
}

TEST_F(RunUpdate, MarkersThatRepeatTheAnnouncedVersionAreAccepted) {
  const std::string build = kBuild + testing::version_marker("v1.0.1.0");
  LoopbackServer server(serving(build));
  EXPECT_TRUE(run(make_context(), signed_announcement(" v1.0.1", server.url("/t"), build)));
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(testing::read_file(executable_), build);
}

TEST_F(RunUpdate, SecondUpdateWhileOneRunsIsRefusedBeforeItsDownload) {
  // Holds back the first update's download until the second update has ended, so that the two
  // overlap whatever the timing. The server waits on the gate, and the second update's completion
  // opens it.
  std::promise<void> second_ended;
  std::shared_future<void> gate = second_ended.get_future().share();
  LoopbackServer server([&](const Exchange& e) {
    // The limit keeps the test from hanging if the second update never ends; the build is then
    // sent anyway and the checks below decide.
    gate.wait_for(std::chrono::seconds(20));
    e.send(response("HTTP/1.1 200 OK", kBuild));
  });
  auto first = make_context();
  auto second = make_context();
  std::ostringstream second_out;
  std::ostringstream second_err;
  // Separate streams keep the second update's lines apart from those of the first, which go to the
  // fixture's. Both contexts use the same folder, and both run in one process, so the lock has to
  // work between two updates of one process as well.
  second->site.out = &second_out;
  second->site.err = &second_err;

  // One thread: the first runs until it waits for its download, then the second.
  asio::io_context io;
  // Empty until the completion handler has run, so an update that never finished is not mistaken
  // for one that returned false.
  std::optional<bool> first_swapped;
  std::optional<bool> second_swapped;
  asio::co_spawn(io, run_update(first, signed_announcement("1.0.1", server.url("/t"), kBuild)),
                 [&](std::exception_ptr, bool swapped) { first_swapped = swapped; });
  asio::co_spawn(io, run_update(second, signed_announcement("1.0.1", server.url("/u"), kBuild)),
                 [&](std::exception_ptr, bool swapped) {
                   second_swapped = swapped;
                   second_ended.set_value();
                 });
  io.run();

  EXPECT_EQ(first_swapped, true);
  EXPECT_EQ(second_swapped, false);
  EXPECT_EQ(second_out.str(), "");
  EXPECT_EQ(second_err.str(),
            "[OTA UPDATER] Background download failed: Another update is "
            "already running in " +
                folder_.string() + "\n");
  // The second update would have asked for "/u"; the list shows that it was refused before its
  // request.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/t"});
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                         {"talvora.old", previous_build_}}));
}

TEST_F(UpdateSwap, LinksPlantedAtTheStagingPathAreRemovedNotFollowed) {
  const fs::path victim = folder_ / "victim";
  std::ofstream(victim) << "precious";
  // Differs from the executable's 0751, so a change of mode made through the link would be
  // noticed, just as a changed content would.
  fs::permissions(victim, fs::perms(0640));
  fs::create_symlink(victim, folder_ / staging_name());
  EXPECT_TRUE(run(context_, announcement_));
  EXPECT_EQ(files(),
            (std::map<std::string, std::string>{
                {"talvora", kBuild}, {"talvora.old", previous_build_}, {"victim", "precious"}}));
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0640));
}

TEST_F(UpdateSwap, DanglingLinkAtTheStagingPathCreatesNothing) {
  const fs::path planted = folder_ / "planted";
  // Opening the staging path for writing through this link would create the file it points to. The
  // link has to be removed first and a new file made under its name.
  fs::create_symlink(planted, folder_ / staging_name());
  EXPECT_TRUE(run(context_, announcement_));
  // Looks at the entry itself without following it, so that even a broken link by that name would
  // count as something created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                         {"talvora.old", previous_build_}}));
}

TEST_F(UpdateSwap, StagingWriteThatFailsHalfWayDeletesTheStagingFile) {
  // Files of this process may not grow past 16 bytes: the write fails as on a
  // full disk.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns the error "File too large" instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone. The hard limit stays as it was, so that even a process without
  // privileges can raise the soft one again.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Nothing reserved beforehand, so that the write itself meets the limit.
  context_->site.reserve = [](NewFile&, std::uint64_t, const fs::path&) {
    return std::error_code();
  };
  // The result is kept and checked later: the limit holds for the whole process, so it and the
  // signal handler are restored before any check can write a report.
  const bool swapped = run(context_, announcement_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(swapped);
  // The build is written to the staging file after it has passed the checks, so this is reported
  // as a failed swap, whereas a failed reservation is reported as a failed download.
  EXPECT_EQ(err_.str(),
            "[OTA UPDATER] Failed to apply binary swap: Failed to write new binary to staging "
            "path: File too large\n");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_}}));
}

// Wherever a hard link cannot be made (another owner's executable under
// protected hard links, a file system without them, a full link count), the
// backup is a copy, and the swap is still one rename: at every step the
// executable's path holds a whole build and an earlier backup stays whole
// until the new one replaces it.
TEST_F(UpdateSwap, WithoutAHardLinkTheBackupIsACopyAndTheSwapStaysOneRename) {
  const fs::path backup = folder_ / "talvora.old";
  for (const std::errc refusal :
       {std::errc::operation_not_permitted, std::errc::too_many_links, std::errc::cross_device_link,
        std::errc::operation_not_supported}) {
    SCOPED_TRACE(std::make_error_code(refusal).message());
    out_.str("");
    testing::write_file(executable_, previous_build_);
    testing::write_file(backup, "an earlier backup");
    std::vector<std::pair<std::string, std::string>> seen;  // executable, backup
    // Records what the two paths hold at this moment. It is called from inside the hooks, between
    // the steps of the swap, where a state that lasts only briefly can be seen.
    const auto look = [&] {
      seen.emplace_back(testing::read_file(executable_), testing::read_file(backup));
    };
    // The hooks refer to variables of this round, so they are set again in the next one and must
    // not be called once the round is over.
    context_->site.link = [&](const fs::path&, const fs::path&) {
      look();
      return std::make_error_code(refusal);
    };
    context_->site.copy = [&](const fs::path& from, const fs::path& to) {
      look();
      return copy_path(from, to);
    };
    // Looks before and after, because the rename is the step that changes what a path holds.
    // Together with link and copy, which look once each, two renames give six entries.
    context_->site.rename = [&](const fs::path& from, const fs::path& to) {
      look();
      const std::error_code error = rename_path(from, to);
      look();
      return error;
    };

    EXPECT_TRUE(run(context_, announcement_));

    using Seen = std::pair<std::string, std::string>;
    const Seen before{previous_build_, "an earlier backup"};
    const Seen backed_up{previous_build_, previous_build_};
    // In order: before the link, before the copy, before the backup's rename, after it, before the
    // final rename, after it. The copy goes to a temporary name, so the third entry still shows
    // the earlier backup. The executable changes once, from one whole build to the next.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        before, before, before, backed_up, backed_up, {kBuild, previous_build_}}));
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", kBuild},
                                                           {"talvora.old", previous_build_}}));
    // A hard link shares the mode of the file it names, but a copy is a file of its own and has to
    // be given the mode.
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0751));
    // Compares the last line alone, which starts at the last "[OTA" on the stream.
    EXPECT_EQ(out_.str().substr(out_.str().rfind("[OTA")), swapped_line());
  }
}

// Faults of the backup and of the final rename: the previous build stays in
// place, an earlier backup is replaced only by a whole new one, no temporary
// file stays, and the line says why.
struct SwapFault {
  const char* name;
  // Decides for each rename whether it fails. The target tells the steps apart: talvora.old for
  // the backup, the executable's path for the final one.
  std::function<bool(const fs::path& from, const fs::path& to)> rename_fails;
  bool copy_fails;
  std::string message;  // after "[OTA UPDATER] Failed to apply binary swap: "
  // Empty stands for previous_build_, which means that the new backup was in place before the
  // fault.
  std::string backup;   // what talvora.old holds afterwards
};

TEST_F(UpdateSwap, FaultsOfTheSwapKeepThePreviousBuildAndAWholeBackup) {
  const fs::path backup = folder_ / "talvora.old";
  const auto never = [](const fs::path&, const fs::path&) { return false; };
  // In the last case each rename onto the executable fails, so a rollback by rename would fail
  // too. The previous build is still there afterwards because it never left its path.
  const std::vector<SwapFault> faults = {
      {"no hard link and no copy", never, true,
       "Failed to rename currently running executable to .old: Input/output error",
       "an earlier backup"},
      {"the new backup cannot replace the old one",
       [backup](const fs::path&, const fs::path& to) { return to == backup; }, false,
       "Failed to rename currently running executable to .old: Input/output error",
       "an earlier backup"},
      {"final rename fails",
       [this](const fs::path&, const fs::path& to) { return to == executable_; }, false,
       "Failed to swap new binary into place, rolled back: Input/output error", ""},
  };
  for (const SwapFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    out_.str("");
    err_.str("");
    testing::write_file(backup, "an earlier backup");
    // The link is refused in each case, so the backup is made as a copy and copy_fails has an
    // effect.
    context_->site.link = [](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::operation_not_permitted);
    };
    context_->site.copy = [&](const fs::path& from, const fs::path& to) {
      return fault.copy_fails ? std::make_error_code(std::errc::io_error) : copy_path(from, to);
    };
    context_->site.rename = [&](const fs::path& from, const fs::path& to) {
      return fault.rename_fails(from, to) ? std::make_error_code(std::errc::io_error)
                                          : rename_path(from, to);
    };

    // Also compares both streams in full, which is why they are emptied at the start of each
    // round.
    expect_failure(fault.message);

    const std::string kept_backup = fault.backup.empty() ? previous_build_ : fault.backup;
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"talvora", previous_build_},
                                                           {"talvora.old", kept_backup}}));
  }
}

// Deletion goes by name: ".update_new_" or ".update_old_", then digits, then ".tmp". The three
// planted files that fit disappear, whichever process number they carry, and the one with "x" in
// place of the digits stays.
TEST_F(UpdateSwap, TemporaryFilesThatKilledUpdatesLeftAreDeletedUnderTheLock) {
  const fs::path elsewhere = folder_ / "elsewhere";
  testing::write_file(elsewhere, "not ours to delete");
  testing::write_file(folder_ / ".update_new_1.tmp", "half a build");
  testing::write_file(folder_ / ".update_old_22.tmp", "a backup being made");
  // A link with a fitting name is deleted itself; the file it points to must keep its content,
  // which the "elsewhere" entry below checks.
  fs::create_symlink(elsewhere, folder_ / ".update_new_333.tmp");
  testing::write_file(folder_ / ".update_new_x.tmp", "not a name updates give");

  EXPECT_TRUE(run(context_, announcement_));

  EXPECT_EQ(files(),
            (std::map<std::string, std::string>{{"talvora", kBuild},
                                                {"talvora.old", previous_build_},
                                                {"elsewhere", "not ours to delete"},
                                                {".update_new_x.tmp", "not a name updates give"}}));
}

}  // namespace
}  // namespace talvora::updater
