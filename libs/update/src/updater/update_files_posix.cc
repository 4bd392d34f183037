/*
 * Does the update's file work through POSIX calls, turning errno into generic-category codes that
 * is_name_taken and is_out_of_space can classify. A new file goes through create_new_file,
 * optionally reserve_space, then NewFile::finish, which hands the descriptor to a Descriptor and
 * ends in seal. copy_path makes its target with the same exclusive open and the same seal, so both
 * report success only after mode and contents are flushed. Renames are flushed separately, by
 * sync_folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "text/write_all.h"
#include "updater/update_files.h"

namespace talvora::updater {
namespace {

namespace fs = std::filesystem;

// Call it straight after the failing call, as a later one may overwrite errno; in a return
// statement it runs before local descriptors are closed.
std::error_code last_error() { return {errno, std::generic_category()}; }

int fsync_retrying(int fd) {
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced;
}

// Owns a descriptor; `finish` closes it and reports the close's own failure.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  std::error_code finish() {
    // fd_ becomes -1 first, so the destructor cannot close the same number again after another
    // open has reused it.
    const int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor even when close reports EINTR: never retried.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

 private:
  int fd_;
};

// O_EXCL fails with EEXIST even on a dangling link. Mode 0600 keeps the file to its owner until
// seal sets the final bits.
int create_exclusive(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Gives the new file its mode, flushes it and closes it.
std::error_code seal(Descriptor& file, mode_t mode) {
  // st_mode also carries the file type, which the mask drops: 0100755 becomes 0755. fchmod ignores
  // the umask, and it precedes the fsync so that the mode is flushed too.
  if (::fchmod(file.get(), mode & 07777) != 0) return last_error();
  if (fsync_retrying(file.get()) != 0) return last_error();
  return file.finish();
}

}  // namespace

Result<fs::path> running_executable_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{error.message()};
  if (path.empty()) return Error{"/proc/self/exe names no file"};
  return path;
}

std::string path_text(const fs::path& path) { return path.native(); }

long current_process_id() { return static_cast<long>(::getpid()); }

std::error_code read_file_start(const fs::path& path, std::size_t size,
                                std::vector<unsigned char>& bytes) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  bytes.resize(size);
  std::size_t filled = 0;
  // One read may return less than asked, so it goes on until `size` bytes or the end: a 10-byte
  // file asked for 64 leaves `bytes` 10 long.
  while (filled < size) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return {};
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code link_path(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code copy_path(const fs::path& from, const fs::path& to) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return last_error();
  struct stat status {};
  // Taken from the open descriptor, so mode and contents come from the same file even if `from` is
  // renamed meanwhile.
  if (::fstat(source.get(), &status) != 0) return last_error();
  Descriptor target(create_exclusive(to));
  if (target.get() < 0) return last_error();
  const auto buffer = std::make_unique<char[]>(1 << 20);
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer.get(), 1 << 20);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    if (!text::write_all(target.get(), {buffer.get(), static_cast<std::size_t>(got)})) {
      return last_error();
    }
  }
  return seal(target, status.st_mode);
}

std::error_code remove_path(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::error_code create_new_file(const fs::path& path, NewFile& file) {
  const int fd = create_exclusive(path);
  if (fd < 0) return last_error();
  // Reached only once the open has succeeded, so a failure leaves `file` as it was; the assignment
  // closes any descriptor it still held.
  file = NewFile();
  file.handle_ = fd;
  return {};
}

std::error_code NewFile::finish(std::span<const unsigned char> bytes,
                                const fs::path& permissions_of) {
  if (handle_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // The descriptor leaves the object here, so it is closed on every path below and a second finish
  // gets bad_file_descriptor.
  Descriptor file(static_cast<int>(std::exchange(handle_, -1)));
  struct stat model {};
  if (::stat(permissions_of.c_str(), &model) != 0) return last_error();
  if (!text::write_all(file.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    return last_error();
  }
  // Space reserved beyond the body goes.
  if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) return last_error();
  return seal(file, model.st_mode);
}

std::error_code reserve_space(NewFile& file, std::uint64_t size, const fs::path&) {
  if (file.handle_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::make_error_code(std::errc::file_too_large);
  }
  int error;
  do {
    // posix_fallocate returns its error number instead of setting errno, so last_error is not used
    // here; 0 becomes an empty error code.
    error = ::posix_fallocate(static_cast<int>(file.handle_), 0, static_cast<off_t>(size));
  } while (error == EINTR);
  // A file system that cannot reserve space: the write finds out.
  if (error == EOPNOTSUPP || error == ENOSYS) return {};
  return {error, std::generic_category()};
}

bool is_out_of_space(const std::error_code& error) {
  // EDQUOT has no std::errc name, so it is matched by number within the generic category that
  // last_error and reserve_space use.
  return error == std::errc::no_space_on_device ||
         (error.category() == std::generic_category() && error.value() == EDQUOT);
}

bool is_name_taken(const std::error_code& error) { return error == std::errc::file_exists; }

// A rename replaces a file or a link whatever its mode bits; only a folder
// cannot be replaced by a file.
std::error_code probe_replaceable(const fs::path& path) {
  struct stat status {};
  // lstat looks at the entry itself, so a link to a folder counts as replaceable.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return last_error();
  }
  if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  return {};
}

void sync_folder(const fs::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return;
  fsync_retrying(fd.get());
}

std::vector<fs::path> update_temporaries_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened gives an empty list, the same as one without temporaries.
  if (!listing) return found;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (is_update_temporary_name(name)) found.push_back(folder / name);
  }
  return found;
}

}  // namespace talvora::updater
