/*
 * Computes a SHA-256 hex digest with the Windows CNG (BCrypt) API. The constructor opens the
 * provider, allocates the hash object at the size the provider reports, and creates the hash. A
 * failure at any step is kept as text in the state, and update and hex_digest then return that
 * same error. Data may be fed in any amount before hex_digest finishes the hash once; after that,
 * both calls refuse.
 */
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "common/text.h"
#include "platform/sha256.h"

namespace ironvale::platform {

namespace {
std::string bcrypt_error(const char* what, NTSTATUS status) {
  char code[16];
  // The status is printed as eight hex digits of its 32-bit pattern.
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(status));
  return std::string("SHA-256: ") + what + " (" + code + ")";
}
}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
  std::string error;
  bool finished = false;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  NTSTATUS st = BCryptOpenAlgorithmProvider(&s.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  // An NTSTATUS below zero is a failure.
  if (st < 0) {
    s.alg = nullptr;
    s.error = bcrypt_error("BCryptOpenAlgorithmProvider", st);
    return;
  }
  DWORD object_size = 0, got = 0;
  st = BCryptGetProperty(s.alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size), sizeof object_size, &got, 0);
  if (st < 0) {
    s.error = bcrypt_error("BCryptGetProperty", st);
    return;
  }
  // The buffer is freed after the destructor body has destroyed the hash handle that uses it.
  s.object.resize(object_size);
  st = BCryptCreateHash(s.alg, &s.hash, s.object.data(), object_size, nullptr, 0, 0);
  if (st < 0) {
    s.hash = nullptr;
    s.error = bcrypt_error("BCryptCreateHash", st);
  }
}

Sha256::~Sha256() = default;

Status Sha256::update(std::string_view bytes) {
  auto& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.finished) return fail("SHA-256: digest already finished");
  while (!bytes.empty()) {
    // BCryptHashData takes a ULONG length, so input goes in slices of at most 2^30 bytes: 3 GiB
    // takes three calls.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const NTSTATUS st = BCryptHashData(s.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
    // The failure is kept, so every later call reports it too.
    if (st < 0) return fail(s.error = bcrypt_error("BCryptHashData", st));
    bytes.remove_prefix(n);
  }
  return {};
}

Result<std::string> Sha256::hex_digest() {
  auto& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.finished) return fail("SHA-256: digest already finished");
  UCHAR digest[32];
  const NTSTATUS st = BCryptFinishHash(s.hash, digest, sizeof digest, 0);
  if (st < 0) return fail(s.error = bcrypt_error("BCryptFinishHash", st));
  s.finished = true;
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace ironvale::platform
