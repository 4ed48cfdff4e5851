#pragma once
// Events from native code to every subscriber (both windows, or the headless runner).
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace ironvale::shell {

class EventBus {
 public:
  using Handler = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;

  int subscribe(Handler handler);
  void unsubscribe(int id);
  // Delivers to every subscriber in subscription order, on the calling thread.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);

 private:
  std::mutex mutex_;
  std::map<int, Handler> handlers_;
  int next_id_ = 1;
};

}  // namespace ironvale::shell
