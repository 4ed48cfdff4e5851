#include <windows.h>
#include <dpapi.h>

#include <limits>

#include "platform/data_protection.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {

// Copies the system's output buffer and gives it back to the system.
std::vector<std::uint8_t> take_blob(DATA_BLOB& blob) {
  std::vector<std::uint8_t> out(blob.pbData, blob.pbData + blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  blob = {};
  return out;
}

Result<DATA_BLOB> input_blob(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return fail(win::system_message(ERROR_INVALID_PARAMETER));
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = const_cast<BYTE*>(bytes.data());
  return blob;
}

}  // namespace

std::string_view data_protection_name() { return "DPAPI"; }

// No description, no extra entropy and no prompt; without the machine flag only the same
// Windows user can read the bytes back.
Result<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> plain) {
  auto in = input_blob(plain);
  if (!in) return fail(in.error());
  DATA_BLOB out{};
  if (!CryptProtectData(&*in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return fail(win::system_message(GetLastError()));
  return take_blob(out);
}

Result<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> protected_bytes) {
  auto in = input_blob(protected_bytes);
  if (!in) return fail(in.error());
  DATA_BLOB out{};
  if (!CryptUnprotectData(&*in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return fail(win::system_message(GetLastError()));
  return take_blob(out);
}

}  // namespace ironvale::platform
