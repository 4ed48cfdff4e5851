/*
 * Packs a hand-over into bytes, reads it back, and derives the name the instances of one user meet
 * under. The bytes are the magic line, the argument count as decimal text, each argument, then the
 * working folder, each piece after its length. decode_handover accepts only input in exactly this
 * order that ends right after the folder.
 */
#include "shell/instance.h"

#include <cstdint>
#include <cstdio>

#include "shell/windows.h"

namespace ironvale::shell {

namespace {

constexpr std::string_view kMagic = "IRONVALE-HANDOVER-1\n";

void put_text(std::string& out, std::string_view text) {
  // The length goes out as four bytes, least significant first: "ab" is written as 02 00 00 00
  // then a and b.
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.append(text);
}

bool take_text(std::string_view& in, std::string& out) {
  if (in.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  // A length larger than what is left means truncated input, and the caller rejects the whole
  // hand-over.
  if (n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string out(kMagic);
  put_text(out, std::to_string(handover.args.size()));
  for (const auto& a : handover.args) put_text(out, a);
  put_text(out, handover.working_dir);
  return out;
}

std::optional<Handover> decode_handover(std::string_view in) {
  if (in.size() > kMaxHandoverBytes || !in.starts_with(kMagic)) return std::nullopt;
  in.remove_prefix(kMagic.size());
  std::string count_text;
  // At most five decimal digits, so a count above 99999 is refused before any argument is read.
  if (!take_text(in, count_text) || count_text.empty() || count_text.size() > 5) return std::nullopt;
  std::size_t count = 0;
  for (char c : count_text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  Handover h;
  for (std::size_t i = 0; i < count; ++i) {
    std::string arg;
    // Every counted argument must be present; a short list fails here.
    if (!take_text(in, arg)) return std::nullopt;
    h.args.push_back(std::move(arg));
  }
  if (!take_text(in, h.working_dir) || !in.empty()) return std::nullopt;
  return h;
}

std::string instance_name(std::string_view user, std::string_view settings_dir) {
  // FNV-1a: a stable digest is all that is needed; the name is not a secret.
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    hash ^= 0xff;  // keeps ("ab","c") apart from ("a","bc")
    hash *= 1099511628211ull;
  };
  mix(user);
  mix(settings_dir);
  char digest[17];
  // Sixteen hex digits plus the terminator fill the 17-byte buffer.
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  // The result is the identifier, a dash and the digest, so the same user and settings folder
  // always give the same name.
  return std::string(kAppIdentifier) + "-" + digest;
}

}  // namespace ironvale::shell
