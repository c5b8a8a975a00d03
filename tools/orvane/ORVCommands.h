// The subcommands of the `orvane` command. Each takes the words after its
// name, runs on the process's main thread, and answers the exit status.
#pragma once

#include <string>
#include <vector>

// `orvane demo`: a sample game in a real web view against the embedded
// reference service, in a window or scripted without one.
int runDemoCommand(const std::vector<std::string>& args, const std::string& self);

// `orvane serve`: the reference game service on its own, until interrupted.
int runServeCommand(const std::vector<std::string>& args);

// `orvane host`: host calls as JSON lines on standard input, events as JSON
// lines on a stream of their own.
int runHostCommand(const std::vector<std::string>& args);
