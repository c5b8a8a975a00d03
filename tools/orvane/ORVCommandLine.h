// ORVCommandLine: the flags of one `orvane` subcommand, parsed from its
// arguments: "--name value", "--name=value" and switches ("--headless").
// Every subcommand states its flags once; the parser refuses any other and
// writes the usage text from the same list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class ORVCommandLine {
 public:
  struct Flag {
    std::string name;       // without the leading "--"
    std::string valueName;  // empty for a switch
    std::string help;
    bool repeatable = false;
  };

  // `command` names the subcommand in the usage text; `summary` says what it does.
  ORVCommandLine(std::string command, std::string summary, std::vector<Flag> flags);

  // Reads `args` (the words after the subcommand). Answers false with the
  // reason in `error` for an unknown flag, a missing value, a value given to
  // a switch, or a flag that is not repeatable given twice. "--help" is
  // always known.
  bool parse(const std::vector<std::string>& args, std::string* error);

  bool has(const std::string& name) const;
  // The last value of `name`, or none.
  std::optional<std::string> value(const std::string& name) const;
  // Every value of `name`, in order.
  std::vector<std::string> values(const std::string& name) const;
  // The value of `name` as a decimal integer in [minimum, maximum], or
  // `fallback` when absent. Answers false with the reason in `error` when the
  // value is not such an integer.
  bool integer(const std::string& name, long long fallback, long long minimum, long long maximum,
               long long* out, std::string* error) const;

  // "usage: orvane <command> [flags]" with one line per flag.
  std::string usage() const;

 private:
  const Flag* find(const std::string& name) const;

  std::string command_;
  std::string summary_;
  std::vector<Flag> flags_;
  std::map<std::string, std::vector<std::string>> given_;
};
