/*
 * Every member holds the one mutex for its whole body.
 */
#include "clients/unfinished.h"

namespace ironvale::clients {

std::optional<bool> UnfinishedDownloadCache::lookup(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An answer expires at exactly kLifetime: stored at t, a lookup at t plus 10 s misses.
  if (it == entries_.end() || now - it->second.first >= kLifetime) return std::nullopt;
  return it->second.second;
}

void UnfinishedDownloadCache::store(const std::string& key, Clock::time_point scanned_at, bool answer) {
  std::lock_guard lock(mutex_);
  entries_[key] = {scanned_at, answer};
}

void UnfinishedDownloadCache::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
  // One counter serves all keys, so a generation number is never reused. A key that was never
  // forgotten reads as 0.
  generations_[key] = ++next_generation_;
}

std::uint64_t UnfinishedDownloadCache::generation(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = generations_.find(key);
  return it == generations_.end() ? 0 : it->second;
}

bool UnfinishedDownloadCache::store_if_current(const std::string& key, std::uint64_t generation,
                                               Clock::time_point scanned_at, bool answer) {
  std::lock_guard lock(mutex_);
  const auto it = generations_.find(key);
  // The check and the write share one lock, so a forget cannot land between them.
  if ((it == generations_.end() ? 0 : it->second) != generation) return false;
  entries_[key] = {scanned_at, answer};
  return true;
}

}  // namespace ironvale::clients
