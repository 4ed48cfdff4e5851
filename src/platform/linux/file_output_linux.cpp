/*
 * Keeps one file open by descriptor for writing, either truncated or appended to, and closes it on
 * destruction; open closes any earlier descriptor first, and write needs a successful open. A
 * rename-based file replacement and a busy-file check sit beside it.
 */
#include "platform/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ironvale::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

OutputFile::~OutputFile() { (void)close(); }

std::error_code OutputFile::open(const fs::path& path, Mode mode) {
  (void)close();
  // O_CLOEXEC keeps the descriptor out of child processes; Mode::truncate empties an existing
  // file, any other mode appends.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::truncate ? O_TRUNC : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return last_error();
  handle_ = fd;
  return {};
}

std::error_code OutputFile::write(std::string_view bytes) {
  if (handle_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    // A short write drops the bytes taken and sends the rest; EINTR retries the same piece.
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code OutputFile::close() {
  if (handle_ < 0) return {};
  const int fd = static_cast<int>(handle_);
  // Marked closed first, so the destructor never closes this descriptor number a second time.
  handle_ = -1;
  // Linux releases the descriptor even when close reports an error; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

bool OutputFile::is_open() const { return handle_ >= 0; }

std::error_code replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

bool is_file_in_use(const std::error_code& ec) {
  // Both codes mean another process is holding the file.
  return ec == std::errc::text_file_busy || ec == std::errc::device_or_resource_busy;
}

}  // namespace ironvale::platform
