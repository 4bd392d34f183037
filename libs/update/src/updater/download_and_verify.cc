#include "updater/download_and_verify.h"

#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <utility>

#include "text/control_characters.h"
#include "text/white_space.h"
#include "updater/apply_update.h"
#include "updater/body_digest.h"
#include "updater/download_address.h"
#include "updater/ed25519.h"
#include "updater/progress_line.h"
#include "updater/sha256.h"
#include "updater/staging_reservation.h"
#include "updater/status_reason.h"
#include "updater/terminal.h"
#include "updater/version_marker.h"
#include "updater/version_order.h"

namespace talvora::updater {
namespace {

std::string fetch_failure_message(const FetchFailure& failure) {
  switch (failure.fault) {
    case FetchFault::Status:
      return "Update server returned HTTP error: " + std::to_string(failure.status) + " " +
             std::string(status_reason(failure.status));
    case FetchFault::AnnouncedTooLarge:
      return "Update payload exceeds maximum allowed limit (150 MB)";
    case FetchFault::Refused:  // the refusal's own text is the observer's
      break;
    case FetchFault::TooLarge:
      return "Update binary download exceeded 150 MB safety threshold. Download aborted.";
    case FetchFault::BodyRead:
      return "Error reading response chunk";
    case FetchFault::NoResponse:
      break;
  }
  if (!failure.detail.empty()) return "Failed to send update download request: " + failure.detail;
  return "Failed to send update download request";
}

std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

asio::awaitable<Result<VerifiedBuild>> download_and_verify(
    std::shared_ptr<const UpdaterContext> context, UpdateMetadata announcement) {
  const std::string& version = announcement.version_available;
  const std::string& url = announcement.download_url;

  // These texts are written to the terminal: none may move the cursor, hide
  // text or start a line of its own, nor hold bytes a terminal cannot read.
  for (auto [name, value] :
       {std::pair<const char*, const std::string*>{"version_available", &version},
        std::pair<const char*, const std::string*>{"download_url", &url},
        std::pair<const char*, const std::string*>{"sha256", &announcement.sha256}}) {
    if (!text::is_plain_for_terminal(*value)) {
      co_return Error{
          std::string("Update announcement refused: `") + name + "` " +
          (text::has_control_character(*value) ? "holds a control character" : "is not UTF-8") +
          ": " + text::escaped_for_terminal(*value)};
    }
  }

  if (!is_newer_version(context->running_version, version)) {
    co_return Error{"Available version '" + version + "' is not newer than current '" +
                    context->running_version + "'"};
  }
  if (!is_allowed_download_url(url)) {
    co_return Error{"Insecure download URL rejected. OTA updates must be downloaded over HTTPS: " +
                    url};
  }
  // Held from before the download, so that a second update fails at once.
  const Result<std::filesystem::path> folder = executable_folder(context->site);
  if (!folder) co_return folder.error();
  Result<UpdateLock> lock = UpdateLock::take(folder.value());
  if (!lock) co_return lock.error();
  Result<StagingFile> staging = prepare_update(context->site);
  if (!staging) co_return std::move(staging).error();
  write_line(*context->site.out,
             "[OTA UPDATER] Securely downloading update binary v" + version + " from " + url);

  // Hashed while the body arrives, beside the download where the length is
  // announced, so that the hash hides behind the transfer.
  auto digest = std::make_shared<BodyDigest>();
  // Room for the announced length is taken before the body is read.
  auto reservation = std::make_shared<StagingReservation>(digest, staging.value());
  // Shown only where standard error is a terminal; the update's lines are the
  // same with or without it.
  auto progress =
      std::make_shared<ProgressLine>(context->site.err == &std::cerr && standard_error_is_terminal()
                                         ? ProgressLine::Draw(write_standard_error)
                                         : ProgressLine::Draw());
  // Named, not a temporary of the co_await expression: g++ 12 destroys such
  // temporaries twice.
  HttpClient::Progress report = [progress](std::size_t received, std::size_t announced) {
    progress->update(received, announced);
  };
  FetchOutcome fetched =
      co_await fetch_in_background(context->http_client, url, kUpdateSizeCap, reservation, report);
  progress->erase();
  if (auto* failure = std::get_if<FetchFailure>(&fetched)) {
    if (failure->fault == FetchFault::Refused) {
      co_return Error{reservation->refusal() + staging.value().temporary().discard()};
    }
    co_return Error{fetch_failure_message(*failure)};
  }
  Bytes body = std::get<Bytes>(std::move(fetched));

  const std::string computed = digest->hex_digest();
  if (!same_hex_text(computed, text::trim(announcement.sha256))) {
    co_return Error{"Cryptographic integrity mismatch! Expected SHA-256: " + announcement.sha256 +
                    ", Computed: " + computed};
  }
  if (!announcement.signature_hex) {
    co_return Error{"[OTA SECURITY] CRITICAL: Update v" + version +
                    " rejected \u2014 Ed25519 signature absent. All OTA binaries MUST carry a "
                    "server-signed Ed25519 signature. Unsigned binary discarded."};
  }
  // The signed message is the digest text exactly as announced.
  if (!verify_ed25519(context->verifying_key_hex, bytes_of(announcement.sha256),
                      *announcement.signature_hex)) {
    co_return Error{
        "[OTA SECURITY] Ed25519 signature verification FAILED \u2014 binary rejected and "
        "discarded. Possible supply-chain tampering detected."};
  }
  // The signature covers the bytes but not the announced version: the
  // build's own markers must name it, or an old build could be relabelled.
  if (VoidResult same = check_build_version(body, version); !same) co_return same.error();
  write_line(*context->site.out, "[OTA UPDATER] SHA-256 integrity verified successfully for v" +
                                     version + " (" + std::to_string(body.size()) + " bytes)");
  co_return VerifiedBuild{context, std::move(body), std::move(lock).value(),
                          std::move(staging).value()};
}

}  // namespace talvora::updater
