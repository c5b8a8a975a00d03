// The `orvane` command: runs the demo, the reference game service, or the
// scriptable host, by its first word.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/orvane/ORVCommands.h"

namespace {
// Picks a command by the first word and passes it the remaining words, and its result becomes the
// exit code. Help that is asked for goes to standard output with code 0, while a missing or
// unknown command prints the same usage to standard error with code 2.
constexpr const char kUsage[] =
    "usage: orvane <command> [flags]\n"
    "\n"
    "commands:\n"
    "  demo    a sample game in a real web view against the embedded game service;\n"
    "          a window with the host's controls, or scripted with --headless\n"
    "  serve   the reference game service on its own, for running a game locally\n"
    "  host    a scriptable host: host calls as JSON lines on standard input,\n"
    "          every callback as a JSON line on --events (default: standard error)\n"
    "\n"
    "orvane <command> --help lists the flags of a command.\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  // Starts after the command word, so "orvane serve --port 80" passes on "--port" and "80". With
  // no further words the range is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  // The demo alone is also given the name the program was started by.
  if (command == "demo") return runDemoCommand(args, argv[0]);
  if (command == "serve") return runServeCommand(args);
  if (command == "host") return runHostCommand(args);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "orvane: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
  return 2;
}
