#pragma once
// The process-wide cache of "does this client folder hold an unfinished download?" answers.
// A full client is tens of thousands of files; the page asks for every expansion's state
// several times in a row, so an answer is reused for 10 seconds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ironvale::clients {

class UnfinishedDownloadCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{10};

  // The stored answer for a path key when it is younger than kLifetime at `now`.
  std::optional<bool> lookup(const std::string& key, Clock::time_point now);
  void store(const std::string& key, Clock::time_point scanned_at, bool answer);
  void forget(const std::string& key);

  // A scan takes the key's generation before it walks and stores through it afterwards: a
  // forget in between (the download job starting or ending) makes the answer stale, and it
  // is dropped instead of hiding the newer truth for ten seconds.
  std::uint64_t generation(const std::string& key);
  bool store_if_current(const std::string& key, std::uint64_t generation, Clock::time_point scanned_at,
                        bool answer);

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<Clock::time_point, bool>> entries_;
  std::map<std::string, std::uint64_t> generations_;  // per key, raised by every forget
  std::uint64_t next_generation_ = 0;
};

}  // namespace ironvale::clients
