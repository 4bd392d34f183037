/*
 * Ends a running update when SIGINT, SIGTERM or SIGHUP arrives: the handler unlinks the tracked
 * temporaries, writes one line to stderr and lets the signal kill the process. Handler and swap
 * compete for `state`: whichever moves it out of kRunning goes first, and a signal landing during
 * a swap is parked in `pending` until the swap scope closes. The first live guard installs the
 * handlers and the last one puts the former ones back, so tracking and swaps belong inside a
 * guard's lifetime.
 */
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "text/write_all.h"
#include "updater/interruption.h"

namespace talvora::updater {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTemporaries = 2;

// Everything the handler reads is plain memory written before it is marked
// ready: no allocation and no lock in signal context.
struct Tracked {
  char path[PATH_MAX];
  std::atomic<bool> ready{false};
};
Tracked tracked[kTemporaries];

enum State : int { kRunning, kSwapping, kEnding };
std::atomic<int> state{kRunning};
std::atomic<int> pending{0};
std::atomic<bool> swapped{false};
std::atomic<bool> progress_shown{false};
std::atomic<int> guards{0};
struct sigaction previous[std::size(kSignals)];

std::string_view line_for(int signal, bool after_swap) {
  if (after_swap) {
    switch (signal) {
      case SIGINT:
        return "[OTA UPDATER] Update interrupted by SIGINT after the new build was put in place\n";
      case SIGTERM:
        return "[OTA UPDATER] Update interrupted by SIGTERM after the new build was put in place\n";
      default:
        return "[OTA UPDATER] Update interrupted by SIGHUP after the new build was put in place\n";
    }
  }
  switch (signal) {
    case SIGINT:
      return "[OTA UPDATER] Update interrupted by SIGINT; the executable was left unchanged\n";
    case SIGTERM:
      return "[OTA UPDATER] Update interrupted by SIGTERM; the executable was left unchanged\n";
    default:
      return "[OTA UPDATER] Update interrupted by SIGHUP; the executable was left unchanged\n";
  }
}

[[noreturn]] void end_by(int signal) {
  for (Tracked& file : tracked) {
    if (file.ready.load()) ::unlink(file.path);
  }
  if (progress_shown.load()) text::write_all(STDERR_FILENO, "\r\x1b[K");
  text::write_all(STDERR_FILENO, line_for(signal, swapped.load()));
  // Dying by the signal itself, under its default action, shows the parent a real signal death;
  // the exit status, 130 for SIGINT (128 + 2), serves only if raise() returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // A signal is blocked while its own handler runs, so without unblocking it the raise below would
  // merely leave it pending.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void on_signal(int signal) {
  int expected = kRunning;
  if (state.compare_exchange_strong(expected, kEnding)) end_by(signal);
  if (expected == kSwapping) {
    int none = 0;
    // Only the first signal during a swap is kept: a SIGTERM after a SIGINT finds `pending`
    // non-zero and changes nothing.
    pending.compare_exchange_strong(none, signal);
  }
  // kEnding: another thread is already ending the process.
}

}  // namespace

InterruptionGuard::InterruptionGuard() {
  if (guards.fetch_add(1) != 0) return;
  swapped = false;
  progress_shown = false;
  struct sigaction action {};
  action.sa_handler = on_signal;
  // The handler returns when it only parks a signal, so restartable system calls resume instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &previous[i]);
    // A signal ignored by whoever started us (nohup, a background job) stays so.
    if (previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptionGuard::~InterruptionGuard() {
  if (guards.fetch_sub(1) != 1) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previous[i], nullptr);
  }
  for (Tracked& file : tracked) file.ready = false;
}

void track_temporary(Temporary which, const std::filesystem::path& path) {
  Tracked& file = tracked[static_cast<int>(which)];
  // Cleared before the copy, so a handler running meanwhile skips the slot instead of unlinking a
  // half-written path.
  file.ready = false;
  const std::string& text = path.native();
  if (text.size() >= sizeof file.path) return;  // cannot name it; a later update removes it
  std::memcpy(file.path, text.c_str(), text.size() + 1);
  file.ready = true;
}

void untrack_temporary(Temporary which) { tracked[static_cast<int>(which)].ready = false; }

SwapInProgress::SwapInProgress() {
  int expected = kRunning;
  while (!state.compare_exchange_weak(expected, kSwapping)) {
    if (expected == kEnding) {
      for (;;) ::pause();  // the process is being ended by an interruption
    }
    // A failed exchange stores the state it found in `expected`; left at kSwapping, the next try
    // would succeed and let two swaps run at once.
    expected = kRunning;
  }
}

SwapInProgress::~SwapInProgress() {
  state = kRunning;
  // `state` must be kRunning again by now, or on_signal would take the swap for unfinished and
  // park the signal once more.
  if (const int signal = pending.exchange(0)) on_signal(signal);
}

void note_swapped() { swapped = true; }

void note_progress_shown(bool shown) { progress_shown = shown; }

}  // namespace talvora::updater
