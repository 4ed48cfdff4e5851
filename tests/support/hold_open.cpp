/*
 * Opens a file read-only and ties the handle to a HeldFile whose destructor closes it, so a test
 * keeps the file busy exactly as long as it owns the returned pointer. On Windows the share mode
 * admits only other readers, so writes, deletes and renames by others fail meanwhile; elsewhere a
 * plain descriptor is held. A failed open throws runtime_error.
 */
#include "support/hold_open.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ironvale::testing {

namespace {

#ifdef _WIN32
struct Held final : HeldFile {
  HANDLE h;
  explicit Held(HANDLE handle) : h(handle) {}
  ~Held() override { CloseHandle(h); }
};
#else
struct Held final : HeldFile {
  int fd;
  explicit Held(int descriptor) : fd(descriptor) {}
  ~Held() override { ::close(fd); }
};
#endif

}  // namespace

std::unique_ptr<HeldFile> hold_open(const std::filesystem::path& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("hold_open failed");
  return std::make_unique<Held>(h);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("hold_open failed");
  return std::make_unique<Held>(fd);
#endif
}

}  // namespace ironvale::testing
