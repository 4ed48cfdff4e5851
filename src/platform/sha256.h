#pragma once
// SHA-256 from the operating system's own cryptography (BCrypt on Windows, OpenSSL on Linux).
#include <memory>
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

}  // namespace ironvale::platform
