#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "updater/http_client.h"
#include "updater/temporary_file.h"

namespace talvora::updater {

// Follows a download for `next` and, once the response announces the
// body's length, reserves that much for the staging file before any of the
// body is read: a build that cannot fit ends the transfer at once
// (FetchFault::Refused) instead of after its download. Runs on the
// downloading thread; the staging file is not touched elsewhere meanwhile.
class StagingReservation final : public BodyObserver {
 public:
  StagingReservation(std::shared_ptr<BodyObserver> next, StagingFile& staging)
      : next_(std::move(next)), staging_(staging) {}

  bool announced(std::size_t length) override;
  void grown(std::span<const unsigned char> body, bool sized) override {
    next_->grown(body, sized);
  }
  void settle() override { next_->settle(); }
  void abandon() override { next_->abandon(); }

  // The failure line's text once the transfer ended as refused.
  const std::string& refusal() const { return refusal_; }

 private:
  std::shared_ptr<BodyObserver> next_;
  StagingFile& staging_;
  std::string refusal_;
};

}  // namespace talvora::updater
