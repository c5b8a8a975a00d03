// ORVHostScript: the input language of `orvane host`, one JSON object per
// line, each naming a host call by its "cmd" member. parseHostCommand()
// turns a line into a checked command, or says why it cannot be used; it
// runs nothing.
//
// A member that is missing or null means absent. Texts the engine takes as
// JSON text ("args", the options record's "options") may be given as a
// string, used as it stands, or as any other JSON value, which is written as
// compact JSON text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The members of a log configuration; absent ones take the defaults of the
// plain initialiser.
struct ORVHostLogConfigSpec {
  std::optional<std::string> filePath;
  std::optional<int64_t> fileSizeInKB;
  std::optional<uint64_t> level;
};

struct ORVHostContextSpec {
  std::optional<std::string> appId;
  std::optional<std::string> uid;
  std::optional<std::string> naloToken;
  bool delegate = false;
  // The host's lifecycle delegate, which writes the game's life as
  // "lifecycle" events.
  bool lifecycle = false;
  // None: the context holds no log configuration.
  std::optional<ORVHostLogConfigSpec> logconfig;
};

struct ORVHostOptionsSpec {
  std::optional<std::string> gameId;
  std::optional<std::string> roomId;
  std::optional<std::string> userId;
  std::optional<std::string> role;
  std::optional<std::string> language;
  std::optional<std::string> options;
};

struct ORVHostCommand {
  enum class Kind {
    Setup,
    Set,
    DropDelegate,
    RenewToken,
    Load,
    SetOption,
    GetOption,
    LeaveGame,
    Destroy,
    ReloadGame,
    Post,
    Resize,
    FailNextEval,
    Wait,
    WaitFor,
    Quit,
  };
  Kind kind = Kind::Quit;
  // The "cmd" member as given.
  std::string name;
  // "expect": the status a status-answering command must answer; another
  // one is an error of the run (`orvane host` then exits 1).
  std::optional<int64_t> expect;

  // setup: none passes no context.
  std::optional<ORVHostContextSpec> context;

  // set: "context", "options" or "logconfig"; a field the record has; the
  // value, checked for that field's type (null for an absent text).
  std::string record;
  std::string field;
  nlohmann::json value;

  // renewToken.
  std::optional<std::string> token;

  // load: none passes no options; `view` passes the host's container.
  std::optional<ORVHostOptionsSpec> options;
  bool view = false;

  // setOption, getOption ("operationId" absent: 0).
  int64_t operationId = 0;
  std::string optionId;
  std::optional<std::string> args;

  // post: the channel ("orvaneJSBridge_onMessage" when absent) and the body
  // (none: the page posted nothing).
  std::string channel;
  std::optional<nlohmann::json> body;

  // resize.
  double width = 0;
  double height = 0;

  // failNextEval.
  std::string evalError;

  // wait, and waitFor's time-out ("timeoutMs" absent: 10000).
  int64_t ms = 0;
  // waitFor: the event name, and how many of them in all ("count" absent: 1).
  std::string event;
  int64_t count = 1;
};

// Whether the command answers a status event (and so may carry "expect").
bool ORVHostCommandAnswersStatus(ORVHostCommand::Kind kind);

// The command of one input line, or none with the reason in `why`: the line
// is not a JSON object, names no known command, or a member has the wrong type.
std::optional<ORVHostCommand> parseHostCommand(std::string_view line, std::string* why);
