#pragma once
// The single-instance hand-over: a second start sends its command line and working folder
// to the running instance, which only takes it as the signal to come forward.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ironvale::shell {

struct Handover {
  std::vector<std::string> args;
  std::string working_dir;
  bool operator==(const Handover&) const = default;
};

// A hand-over never needs more; anything longer is not one of ours.
inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;

std::string encode_handover(const Handover& handover);
// nullopt for anything that is not exactly one well-formed hand-over within the limit.
std::optional<Handover> decode_handover(std::string_view bytes);

// The name the instances of one user meet under: the application identifier plus a digest of
// the user and the settings folder, so a second copy run against other settings (a test, a
// portable copy) is an instance of its own.
std::string instance_name(std::string_view user, std::string_view settings_dir);

}  // namespace ironvale::shell
