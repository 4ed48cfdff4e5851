#pragma once
// The one command table between the page and native code, and its dispatch.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell/runtime.h"

namespace ironvale::shell {

// Nullable kinds may also be absent; the handler then sees the key with null, so it reads
// every declared key with args.at().
enum class ArgType { text, u64, text_list, nullable_text, record, nullable_record };
enum class Mode { main, task };

struct ArgSpec {
  std::string key;
  ArgType type;
  // For records (and lists of records): returns the reader's reason when the value does not fit.
  std::function<std::optional<std::string>(const Json&)> check_record = {};
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode = Mode::main;
  std::function<Result<Json>(const Json& args)> handler;
};

using Reply = std::function<void(Result<Json>)>;

class Bridge {
 public:
  explicit Bridge(TaskRuntime& runtime) : runtime_(runtime) {}

  void add(Command command);
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;

  // Dispatches one call. "Main" commands run at once on the calling thread, one at a time;
  // "task" commands run on the runtime and reply from there. Exactly one reply per call.
  void call(const std::string& name, const Json& args, Reply reply);

  // Convenience for tests and the runner: dispatch and wait for the reply.
  Result<Json> call_and_wait(const std::string& name, const Json& args);

 private:
  std::map<std::string, Command> commands_;
  TaskRuntime& runtime_;
  std::mutex main_mutex_;
};

// The reader's reason texts, shared with record checks.
std::string describe_json_value(const Json& value);
std::string invalid_type_reason(const Json& value, std::string_view expected);

}  // namespace ironvale::shell
