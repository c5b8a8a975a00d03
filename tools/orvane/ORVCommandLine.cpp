// Parsing of the flags of one `orvane` subcommand.
#include "tools/orvane/ORVCommandLine.h"

#include <cerrno>
#include <cstdlib>

// Turns the words after a subcommand into a map from flag name to the values given, checking them
// against one list of flags. The constructor adds the `help` switch to that list, so parse()
// accepts it and usage() prints it last although no subcommand states it. parse() fills the map
// that has(), value(), values() and integer() read, so it has to run first. A switch is stored
// with an empty string as its value.
ORVCommandLine::ORVCommandLine(std::string command, std::string summary, std::vector<Flag> flags)
    : command_(std::move(command)), summary_(std::move(summary)), flags_(std::move(flags)) {
  flags_.push_back({"help", "", "print this text and exit", false});
}

const ORVCommandLine::Flag* ORVCommandLine::find(const std::string& name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

bool ORVCommandLine::parse(const std::vector<std::string>& args, std::string* error) {
  // A second call starts afresh. After a refusal the map still holds the flags read before the
  // offending word.
  given_.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) != 0 || word.size() == 2) {
      *error = "unexpected argument \"" + word + "\"";
      return false;
    }
    std::string name = word.substr(2);
    std::optional<std::string> inlineValue;
    // The first `=` splits: `--token=a=b` gives the name `token` and the value `a=b`. `--port=`
    // gives an empty value, which still counts as given.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = find(name);
    if (!flag) {
      *error = "unknown flag --" + name;
      return false;
    }
    if (!flag->repeatable && given_.count(name)) {
      *error = "--" + name + " is given twice";
      return false;
    }
    if (flag->valueName.empty()) {
      if (inlineValue) {
        *error = "--" + name + " takes no value";
        return false;
      }
      given_[name].push_back("");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "--" + name + " needs a value (" + flag->valueName + ")";
        return false;
      }
      // The next word is taken as it stands, so `--port -1` reads -1 as the value; moving `i` on
      // keeps the loop from reading it again as a flag.
      inlineValue = args[++i];
    }
    given_[name].push_back(*inlineValue);
  }
  return true;
}

bool ORVCommandLine::has(const std::string& name) const { return given_.count(name) > 0; }

std::optional<std::string> ORVCommandLine::value(const std::string& name) const {
  auto it = given_.find(name);
  if (it == given_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ORVCommandLine::values(const std::string& name) const {
  auto it = given_.find(name);
  return it == given_.end() ? std::vector<std::string>() : it->second;
}

bool ORVCommandLine::integer(const std::string& name, long long fallback, long long minimum,
                             long long maximum, long long* out, std::string* error) const {
  std::optional<std::string> text = value(name);
  if (!text) {
    *out = fallback;
    return true;
  }
  // strtoll reports overflow through errno and does not clear it on success, so an old ERANGE
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text->c_str(), &end, 10);
  // An empty text leaves `end` on the closing NUL and would pass as 0, hence its own test; `80x`
  // stops at the `x`.
  if (text->empty() || *end != '\0' || errno == ERANGE || parsed < minimum || parsed > maximum) {
    *error = "--" + name + " needs an integer from " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + ", not \"" + *text + "\"";
    return false;
  }
  *out = parsed;
  return true;
}

std::string ORVCommandLine::usage() const {
  std::string text = "usage: orvane " + command_ + " [flags]\n\n" + summary_ + "\n\nflags:\n";
  for (const Flag& flag : flags_) {
    std::string left = "  --" + flag.name + (flag.valueName.empty() ? "" : " " + flag.valueName);
    // Help texts start at column 28: `  --port N` has 10 characters and gets 18 spaces.
    if (left.size() < 28)
      left.resize(28, ' ');
    else
      left += "  ";
    text += left + flag.help + (flag.repeatable ? " (repeatable)" : "") + "\n";
  }
  return text;
}
