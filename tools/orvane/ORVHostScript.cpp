// Parsing and checking the input lines of `orvane host`.
#include "tools/orvane/ORVHostScript.h"

#include <limits>
#include <map>

namespace {

using json = nlohmann::json;

// Every reader answers false with the reason in `why`.

const json* member(const json& object, const char* name) {
  // A missing key and a key set to null both give nullptr, so the readers below treat null as not
  // given. The pointer leads into `object` and is good only while that value lives unchanged.
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool readText(const json& object, const char* name, std::optional<std::string>* out, std::string* why) {
  const json* value = member(object, name);
  if (!value) {
    *out = std::nullopt;
    return true;
  }
  if (!value->is_string()) {
    *why = std::string("\"") + name + "\" must be a string or null";
    return false;
  }
  *out = value->get<std::string>();
  return true;
}

bool readRequiredText(const json& object, const char* name, std::string* out, std::string* why) {
  std::optional<std::string> text;
  if (!readText(object, name, &text, why)) return false;
  // Only a missing or null value is refused here; an empty string passes.
  if (!text) {
    *why = std::string("\"") + name + "\" is required";
    return false;
  }
  *out = *text;
  return true;
}

// A string as it stands, any other value as compact JSON text.
std::optional<std::string> jsonTextOf(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // Indent -1 gives one line without spaces, so {"a": 1} becomes {"a":1}. The replace handler puts
  // a replacement character where text is not valid UTF-8, where dump would otherwise throw.
  return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

bool readInteger(const json& object, const char* name, int64_t fallback, int64_t minimum, int64_t* out,
                 std::string* why) {
  // The fallback is returned as it is, without a check against the minimum.
  const json* value = member(object, name);
  if (!value) {
    *out = fallback;
    return true;
  }
  // The JSON library keeps non-negative integers as unsigned 64-bit values. One such as
  // 9223372036854775808 would turn negative when read as int64_t, so it is compared with the
  // maximum first. A number written as 1.0 is a float and does not fit.
  bool fits = value->is_number_integer() &&
              (!value->is_number_unsigned() ||
               value->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  // The order matters: get<int64_t>() throws on a string or an object, and is reached only once
  // the value is known to be an integer.
  if (!fits || value->get<int64_t>() < minimum) {
    *why = std::string("\"") + name + "\" must be an integer" +
           (minimum == 0   ? " of 0 or more"
            : minimum == 1 ? " of 1 or more"
                           : "");
    return false;
  }
  *out = value->get<int64_t>();
  return true;
}

bool readBoolean(const json& object, const char* name, bool* out, std::string* why) {
  const json* value = member(object, name);
  if (!value) {
    *out = false;
    return true;
  }
  if (!value->is_boolean()) {
    *why = std::string("\"") + name + "\" must be true or false";
    return false;
  }
  *out = value->get<bool>();
  return true;
}

// `out` receives a pointer into `object`, not a copy, and nullptr when the key is missing or null.
bool readObject(const json& object, const char* name, const json** out, std::string* why) {
  *out = member(object, name);
  if (*out && !(*out)->is_object()) {
    *why = std::string("\"") + name + "\" must be an object or null";
    return false;
  }
  return true;
}

bool readLogConfig(const json& object, ORVHostLogConfigSpec* spec, std::string* why) {
  if (!readText(object, "filePath", &spec->filePath, why)) return false;
  int64_t number = 0;
  // The presence check keeps a size that was not given apart from a given 0; readInteger alone
  // would answer 0 for both. The level below is handled the same way.
  if (member(object, "fileSizeInKB")) {
    if (!readInteger(object, "fileSizeInKB", 0, std::numeric_limits<int64_t>::min(), &number, why))
      return false;
    spec->fileSizeInKB = number;
  }
  if (member(object, "level")) {
    if (!readInteger(object, "level", 0, 0, &number, why)) return false;
    // The minimum of 0 passed above makes this cast keep the value.
    spec->level = static_cast<uint64_t>(number);
  }
  return true;
}

bool readContext(const json& object, ORVHostContextSpec* spec, std::string* why) {
  // The chain stops at the first reader that fails, so `why` holds that reader's reason. The spec
  // may then be half filled, which does no harm because parseHostCommand drops the whole command.
  if (!readText(object, "appId", &spec->appId, why) || !readText(object, "uid", &spec->uid, why) ||
      !readText(object, "naloToken", &spec->naloToken, why) ||
      !readBoolean(object, "delegate", &spec->delegate, why) ||
      !readBoolean(object, "lifecycle", &spec->lifecycle, why)) {
    return false;
  }
  const json* logconfig = nullptr;
  if (!readObject(object, "logconfig", &logconfig, why)) return false;
  if (logconfig) {
    // An empty object still creates the spec: "logconfig": {} gives a config with no field set,
    // while a missing or null one leaves the optional empty.
    spec->logconfig.emplace();
    if (!readLogConfig(*logconfig, &*spec->logconfig, why)) return false;
  }
  return true;
}

bool readOptions(const json& object, ORVHostOptionsSpec* spec, std::string* why) {
  if (!readText(object, "gameId", &spec->gameId, why) || !readText(object, "roomId", &spec->roomId, why) ||
      !readText(object, "userId", &spec->userId, why) || !readText(object, "role", &spec->role, why) ||
      !readText(object, "language", &spec->language, why)) {
    return false;
  }
  // No type is wrong for this field, so it cannot fail: an object, a number or a boolean is passed
  // on as its JSON text.
  spec->options = jsonTextOf(member(object, "options"));
  return true;
}

// The value of a "set": checked for the field's type, texts of the options
// record's "options" field turned into JSON text.
bool readSetValue(ORVHostCommand* command, const json& object, std::string* why) {
  const json* value = member(object, "value");
  const std::string& record = command->record;
  const std::string& field = command->field;
  // Shared by the plain text fields of both records. A missing value is stored as JSON null, so a
  // "set" without "value" clears the field in the same way as an explicit null.
  auto textOrNull = [&] {
    if (value && !value->is_string()) {
      *why = "the value of " + record + "." + field + " must be a string or null";
      return false;
    }
    command->value = value ? *value : json();
    return true;
  };
  if (record == "context") {
    if (field == "appId" || field == "uid" || field == "naloToken") return textOrNull();
    if (field == "delegate" || field == "lifecycle") {
      // Unlike the text fields, a flag has no null state, so a missing value is refused and not
      // read as false.
      if (!value || !value->is_boolean()) {
        *why = "the value of context." + field + " must be true or false";
        return false;
      }
      command->value = *value;
      return true;
    }
    if (field == "logconfig") {
      if (value && !value->is_object()) {
        *why = "the value of context.logconfig must be an object or null";
        return false;
      }
      command->value = value ? *value : json();
      if (value) {
        // This spec is filled only to check the fields and is then thrown away; command->value
        // keeps the raw object, so whoever applies it has to read the fields again.
        ORVHostLogConfigSpec spec;
        if (!readLogConfig(*value, &spec, why)) return false;
      }
      return true;
    }
  } else if (record == "options") {
    if (field == "options") {
      std::optional<std::string> text = jsonTextOf(value);
      // The stored value is a JSON string or null, never an object: a value of [1, 2] is kept as
      // the string "[1,2]".
      command->value = text ? json(*text) : json();
      return true;
    }
    if (field == "gameId" || field == "roomId" || field == "userId" || field == "role" ||
        field == "language") {
      return textOrNull();
    }
  } else if (record == "logconfig") {
    if (field == "filePath") {
      if (!value || !value->is_string()) {
        *why = "the value of logconfig.filePath must be a string";
        return false;
      }
      command->value = *value;
      return true;
    }
    if (field == "fileSizeInKB" || field == "level") {
      int64_t number = 0;
      // A missing value passes readInteger with the fallback 0, so `value` is tested as well. The
      // message set below replaces readInteger's, which would name only "value" and not the field.
      if (!readInteger(object, "value", 0, field == "level" ? 0 : std::numeric_limits<int64_t>::min(),
                       &number, why) ||
          !value) {
        *why = "the value of logconfig." + field + " must be an integer" +
               (field == "level" ? " of 0 or more" : "");
        return false;
      }
      command->value = number;
      return true;
    }
  } else {
    *why = "\"record\" must be \"context\", \"options\" or \"logconfig\"";
    return false;
  }
  *why = "the " + record + " record has no field \"" + field + "\"";
  // Reached when the record is known but none of its field names matched.
  return false;
}

const std::map<std::string, ORVHostCommand::Kind>& kinds() {
  using Kind = ORVHostCommand::Kind;
  // The table is built once, on first use, and is never freed, so it stays usable while other
  // static objects are destroyed at exit.
  static const auto* table = new std::map<std::string, Kind>{
      {"setup", Kind::Setup},
      {"set", Kind::Set},
      {"dropDelegate", Kind::DropDelegate},
      {"renewToken", Kind::RenewToken},
      {"load", Kind::Load},
      {"setOption", Kind::SetOption},
      {"getOption", Kind::GetOption},
      {"leaveGame", Kind::LeaveGame},
      {"destroy", Kind::Destroy},
      {"reloadGame", Kind::ReloadGame},
      {"post", Kind::Post},
      {"resize", Kind::Resize},
      {"failNextEval", Kind::FailNextEval},
      {"wait", Kind::Wait},
      {"waitFor", Kind::WaitFor},
      {"quit", Kind::Quit},
  };
  return *table;
}

bool readCommand(ORVHostCommand* command, const json& object, std::string* why) {
  using Kind = ORVHostCommand::Kind;
  // There is no default case, so a compiler that warns about unhandled enum values can point to a
  // new kind that has no reader yet.
  switch (command->kind) {
    case Kind::Setup: {
      const json* context = nullptr;
      if (!readObject(object, "context", &context, why)) return false;
      // A setup without "context" is accepted and leaves command->context empty; "context": {}
      // makes a context with nothing set. Load treats "options" the same way.
      if (context) {
        command->context.emplace();
        return readContext(*context, &*command->context, why);
      }
      return true;
    }
    case Kind::Set:
      // readSetValue picks its checks by record and field, so both have to be read before it; &&
      // keeps that order and stops at the first failure.
      return readRequiredText(object, "record", &command->record, why) &&
             readRequiredText(object, "field", &command->field, why) && readSetValue(command, object, why);
    case Kind::RenewToken:
      return readText(object, "token", &command->token, why);
    case Kind::Load: {
      const json* options = nullptr;
      if (!readObject(object, "options", &options, why) ||
          !readBoolean(object, "view", &command->view, why)) {
        return false;
      }
      if (options) {
        command->options.emplace();
        return readOptions(*options, &*command->options, why);
      }
      return true;
    }
    case Kind::SetOption:
    case Kind::GetOption:
      // The id may be left out, which gives 0, and may be negative.
      if (!readInteger(object, "operationId", 0, std::numeric_limits<int64_t>::min(), &command->operationId,
                       why) ||
          !readRequiredText(object, "optionId", &command->optionId, why)) {
        return false;
      }
      command->args = jsonTextOf(member(object, "args"));
      return true;
    case Kind::Post: {
      std::optional<std::string> channel;
      if (!readText(object, "name", &channel, why)) return false;
      command->channel = channel.value_or("orvaneJSBridge_onMessage");
      // A missing or null body leaves command->body as it was constructed.
      if (const json* body = member(object, "body")) command->body = *body;
      return true;
    }
    case Kind::Resize: {
      const json* width = member(object, "width");
      const json* height = member(object, "height");
      // The type tests come before get<double>(), which throws on a value such as a string.
      // Fractions are allowed, so a width of 320.5 is kept.
      if (!width || !height || !width->is_number() || !height->is_number() || width->get<double>() < 0 ||
          height->get<double>() < 0) {
        *why = "\"width\" and \"height\" must be numbers of 0 or more";
        return false;
      }
      command->width = width->get<double>();
      command->height = height->get<double>();
      return true;
    }
    case Kind::FailNextEval:
      return readRequiredText(object, "error", &command->evalError, why);
    case Kind::Wait:
      return readInteger(object, "ms", 0, 0, &command->ms, why);
    case Kind::WaitFor:
      // With only an event name this waits for 1 event and at most 10000 ms. A count of 0 is
      // refused, a time-out of 0 is not. The time-out shares the `ms` field with Wait.
      return readRequiredText(object, "event", &command->event, why) &&
             readInteger(object, "count", 1, 1, &command->count, why) &&
             readInteger(object, "timeoutMs", 10000, 0, &command->ms, why);
    case Kind::DropDelegate:
    case Kind::LeaveGame:
    case Kind::Destroy:
    case Kind::ReloadGame:
    case Kind::Quit:
      return true;
  }
  return true;
}

}  // namespace

bool ORVHostCommandAnswersStatus(ORVHostCommand::Kind kind) {
  using Kind = ORVHostCommand::Kind;
  // A kind not listed here falls to the default, so a new command that answers a status must be
  // added before its lines may carry "expect".
  switch (kind) {
    case Kind::Setup:
    case Kind::RenewToken:
    case Kind::Load:
    case Kind::SetOption:
    case Kind::GetOption:
    case Kind::LeaveGame:
    case Kind::Destroy:
    case Kind::ReloadGame:
      return true;
    default:
      return false;
  }
}

// Works from the outside in: valid JSON, then the command name, then that command's arguments,
// then "expect". The first problem ends it with none and a reason in `why`, so a caller never sees
// a half-read command.
std::optional<ORVHostCommand> parseHostCommand(std::string_view line, std::string* why) {
  // The last argument turns exceptions off; malformed text comes back as a discarded value, which
  // the next test catches.
  json object = json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    *why = "the line is not a JSON object";
    return std::nullopt;
  }
  const json* cmd = member(object, "cmd");
  if (!cmd || !cmd->is_string()) {
    *why = "the line has no \"cmd\" string";
    return std::nullopt;
  }
  ORVHostCommand command;
  command.name = cmd->get<std::string>();
  // The match is exact, including case, so "waitfor" is unknown.
  auto kind = kinds().find(command.name);
  if (kind == kinds().end()) {
    *why = "unknown command \"" + command.name + "\"";
    return std::nullopt;
  }
  command.kind = kind->second;
  // Keys that the command does not read are not reported: {"cmd":"wait","time":5} is accepted as a
  // wait of 0 ms.
  if (!readCommand(&command, object, why)) return std::nullopt;
  // A null "expect" counts as none, so it is accepted on any command. A given 0 is stored, which
  // keeps an expected 0 apart from no expectation.
  if (member(object, "expect")) {
    if (!ORVHostCommandAnswersStatus(command.kind)) {
      *why = "\"expect\" is for commands that answer a status, not \"" + command.name + "\"";
      return std::nullopt;
    }
    int64_t expect = 0;
    if (!readInteger(object, "expect", 0, std::numeric_limits<int64_t>::min(), &expect, why))
      return std::nullopt;
    command.expect = expect;
  }
  return command;
}
