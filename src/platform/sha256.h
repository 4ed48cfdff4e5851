#pragma once
// SHA-256 from the operating system's own cryptography (BCrypt on Windows, OpenSSL on Linux).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ironvale::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Status update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the object cannot be updated afterwards.
  Result<std::string> hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline Result<std::string> sha256_hex(std::string_view bytes) {
  Sha256 h;
  if (auto ok = h.update(bytes); !ok) return fail(ok.error());
  return h.hex_digest();
}

// A digest as people write it (any case, surrounding white space) in the 64 lower-case
// hexadecimal digits hex_digest() gives; nothing when it is not one.
inline std::optional<std::string> normalized_sha256_hex(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) text.remove_suffix(1);
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

}  // namespace ironvale::platform
