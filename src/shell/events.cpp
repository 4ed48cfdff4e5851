/*
 * Keeps handlers in a map keyed by ids handed out in increasing order, guarded by a mutex.
 */
#include "shell/events.h"

#include <vector>

namespace ironvale::shell {

int EventBus::subscribe(Handler handler) {
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void EventBus::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

void EventBus::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  std::vector<Handler> targets;
  {
    // Copied so a handler may subscribe or unsubscribe without deadlocking.
    std::lock_guard lock(mutex_);
    for (auto& [id, h] : handlers_) targets.push_back(h);
  }
  // Works on the snapshot, so a handler removed during this emit may still be called once.
  for (auto& h : targets) h(name, payload);
}

}  // namespace ironvale::shell
