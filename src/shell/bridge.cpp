/*
 * Dispatches page calls through the command table. call finds the command, treats non-object
 * arguments as an empty object, fills absent nullable keys with null and checks every declared
 * key. It then runs the handler: main commands on the calling thread under one mutex, task
 * commands on the runtime. Handler exceptions become failed results, so every path ends in a
 * reply.
 */
#include "shell/bridge.h"

#include <exception>
#include <future>
#include <stdexcept>

namespace ironvale::shell {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_unsigned: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + to_json_text(value) + "`";
    case Json::value_t::string: {
      std::string s = to_json_text(value);
      // Long texts are cut: a 100-character serialised string becomes its first 77 characters plus
      // `..."`, 81 characters in all.
      if (s.size() > 80) s = s.substr(0, 77) + "...\"";
      return "string " + s;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_reason(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

namespace {

bool is_nullable(ArgType type) { return type == ArgType::nullable_text || type == ArgType::nullable_record; }

std::optional<std::string> check_arg(const ArgSpec& spec, const Json& value) {
  switch (spec.type) {
    case ArgType::text:
      if (!value.is_string()) return invalid_type_reason(value, "a string");
      return std::nullopt;
    case ArgType::nullable_text:
      if (!value.is_null() && !value.is_string()) return invalid_type_reason(value, "a string or null");
      return std::nullopt;
    case ArgType::u64:
      // A negative integer gives a value error and a float gives a type error: -3 and 2.5 are both
      // refused, while 5 passes.
      if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return "invalid value: " + describe_json_value(value) + ", expected u64";
      if (!value.is_number_unsigned() && !value.is_number_integer()) return invalid_type_reason(value, "u64");
      return std::nullopt;
    case ArgType::text_list:
      if (!value.is_array()) return invalid_type_reason(value, "a sequence");
      // Reports the first element that is not a string.
      for (const auto& item : value)
        if (!item.is_string()) return invalid_type_reason(item, "a string");
      return std::nullopt;
    case ArgType::nullable_record:
      if (value.is_null()) return std::nullopt;
      // Non-null values get the same check as a record; with no check_record set, any value
      // passes.
      [[fallthrough]];
    case ArgType::record:
      if (spec.check_record) return spec.check_record(value);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void Bridge::add(Command command) {
  const std::string name = command.name;
  // emplace leaves the map unchanged when the name already exists, so the first registration stays
  // and the second throws.
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("command registered twice: " + name);
}

bool Bridge::has(const std::string& name) const { return commands_.contains(name); }

std::vector<std::string> Bridge::names() const {
  std::vector<std::string> out;
  for (const auto& [name, cmd] : commands_) out.push_back(name);
  return out;
}

void Bridge::call(const std::string& name, const Json& args, Reply reply) {
  const auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(fail("Command " + name + " not found"));
    return;
  }
  const Command& cmd = it->second;
  // A missing or non-object argument value reads as an empty object, as the page's
  // invoke() sends {} for commands without arguments.
  Json object = args.is_object() ? args : Json::object();
  // Only declared keys are checked; extra keys reach the handler unchanged. The first bad key ends
  // the call with its one reply.
  for (const auto& spec : cmd.args) {
    const auto found = object.find(spec.key);
    if (found == object.end()) {
      if (is_nullable(spec.type)) {
        object[spec.key] = nullptr;
        continue;
      }
      reply(fail("command " + name + " missing required key " + spec.key));
      return;
    }
    if (auto reason = check_arg(spec, *found)) {
      reply(fail("invalid args `" + spec.key + "` for command `" + name + "`: " + *reason));
      return;
    }
  }

  // The arguments are copied into the closure so that a spawned task owns them. cmd is a reference
  // into the map, whose entries stay in place when other commands are added.
  auto run = [&cmd, object]() -> Result<Json> {
    try {
      return cmd.handler(object);
    } catch (const std::exception& e) {
      // A handler bug must still settle the page's promise.
      return fail(std::string("Error interno: ") + e.what());
    }
  };
  if (cmd.mode == Mode::main) {
    Result<Json> result;
    {
      std::lock_guard lock(main_mutex_);
      result = run();
    }
    // The reply runs after the lock is released, so a reply that starts another main call does not
    // block on this non-recursive mutex.
    reply(std::move(result));
  } else {
    runtime_.spawn([run, reply = std::move(reply)] { reply(run()); });
  }
}

Result<Json> Bridge::call_and_wait(const std::string& name, const Json& args) {
  std::promise<Result<Json>> done;
  auto answer = done.get_future();
  call(name, args, [&done](Result<Json> r) { done.set_value(std::move(r)); });
  // Blocks until the reply arrives; for a main command, the reply has already arrived by the time
  // call returns.
  return answer.get();
}

}  // namespace ironvale::shell
