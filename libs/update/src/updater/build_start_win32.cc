#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "updater/build_start.h"
#include "updater/win32_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Reads one pipe to its end on a thread of its own, keeping the first bytes.
class Capture {
 public:
  bool make(SECURITY_ATTRIBUTES& inheritable) {
    if (!::CreatePipe(read_.out(), write_.out(), &inheritable, 0)) return false;
    // Only the child's end is inherited.
    return ::SetHandleInformation(read_.get(), HANDLE_FLAG_INHERIT, 0) != 0;
  }
  HANDLE write_end() const { return write_.get(); }
  void start() {
    write_.reset();
    reader_ = std::thread([this] {
      char part[4096];
      DWORD got = 0;
      while (::ReadFile(read_.get(), part, sizeof part, &got, nullptr) && got > 0) {
        const std::size_t room = kStartLineLimit + 1 - std::min(kStartLineLimit + 1, kept_.size());
        kept_.append(part, std::min<std::size_t>(room, got));
      }
    });
  }
  // Once every writer is gone (the whole job has ended) the read ends.
  std::string finish() {
    if (reader_.joinable()) reader_.join();
    return kept_;
  }
  ~Capture() {
    if (reader_.joinable()) reader_.join();
  }

 private:
  Handle read_;
  Handle write_;
  std::thread reader_;
  std::string kept_;
};

// Only the three handles are inherited, whatever else this process has
// opened as inheritable.
class HandleList {
 public:
  explicit HandleList(std::initializer_list<HANDLE> handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ =
        ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
        ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ready_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

BuildStart run_build_once(const fs::path& build, std::chrono::milliseconds deadline) {
  BuildStart outcome;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Capture out;
  Capture err;
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr));
  if (!input || !out.make(inheritable) || !err.make(inheritable)) {
    outcome.error = last_windows_error();
    return outcome;
  }
  // Every process it starts is in the job, and ends with it.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    outcome.error = last_windows_error();
    return outcome;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  const HandleList inherited{input.get(), out.write_end(), err.write_end()};
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out.write_end();
  startup.StartupInfo.hStdError = err.write_end();
  startup.lpAttributeList = inherited.get();
  // The full name, never a search: a ".tmp" name runs as well as an ".exe".
  const std::wstring application = build.wstring();
  std::wstring command_line = L"\"" + application + L"\" --version";
  // No console of its own (none pops up) and none shared: a Ctrl+C meant for
  // the update does not reach it. Suspended until it is in the job. A missing
  // DLL is reported to this process rather than in a dialog box, which the
  // child's error mode inherits.
  const UINT error_mode = ::GetErrorMode();
  ::SetErrorMode(error_mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  DWORD create_error = 0;
  // A scanner may open the file that was just closed, and hold it a moment
  // without leave to run it: tried again, as the swap's renames are.
  constexpr DWORD kWaits[] = {0, 10, 20, 40, 80, 160, 320, 640};
  for (const DWORD wait : kWaits) {
    ::Sleep(wait);
    created = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                                   (inherited.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0),
                               nullptr, nullptr, &startup.StartupInfo, &started);
    create_error = ::GetLastError();
    if (created ||
        (create_error != ERROR_SHARING_VIOLATION && create_error != ERROR_LOCK_VIOLATION)) {
      break;
    }
  }
  ::SetErrorMode(error_mode);
  if (!created) {
    outcome.error = windows_error(create_error);
    return outcome;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    outcome.error = last_windows_error();
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return outcome;
  }
  out.start();
  err.start();
  input.reset();
  ::ResumeThread(thread.get());

  const DWORD waited = ::WaitForSingleObject(process.get(), static_cast<DWORD>(deadline.count()));
  // Whatever it started goes with it, and with them the pipes' last writers.
  ::TerminateJobObject(job.get(), 1);
  if (waited != WAIT_OBJECT_0) {
    ::WaitForSingleObject(process.get(), INFINITE);
    outcome.ending = BuildStart::Ending::TimedOut;
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    outcome.ending = BuildStart::Ending::Exited;
    outcome.code = code;
  }
  outcome.output = out.finish();
  outcome.error_output = err.finish();
  return outcome;
}

BuildStart start_build(const fs::path& build) { return run_build_once(build, kStartDeadline); }

}  // namespace talvora::updater
