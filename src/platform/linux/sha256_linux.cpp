#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/text.h"
#include "platform/sha256.h"

namespace ironvale::platform {

namespace {
std::string openssl_error(const char* what) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code) ERR_error_string_n(code, text, sizeof text);
  return std::string("SHA-256: ") + what + (code ? std::string(": ") + text : std::string());
}
}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  std::string error;
  bool finished = false;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx) state_->error = openssl_error("EVP_MD_CTX_new");
  else if (EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) state_->error = openssl_error("EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;

Status Sha256::update(std::string_view bytes) {
  if (!state_->error.empty()) return fail(state_->error);
  if (state_->finished) return fail("SHA-256: digest already finished");
  if (!bytes.empty() && EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1)
    return fail(state_->error = openssl_error("EVP_DigestUpdate"));
  return {};
}

Result<std::string> Sha256::hex_digest() {
  if (!state_->error.empty()) return fail(state_->error);
  if (state_->finished) return fail("SHA-256: digest already finished");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest, &size) != 1) return fail(state_->error = openssl_error("EVP_DigestFinal_ex"));
  state_->finished = true;
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace ironvale::platform
