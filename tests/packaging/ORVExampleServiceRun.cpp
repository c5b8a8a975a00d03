// orvane_example_service_run: runs a host program against the reference game
// service, the way scripts/test runs the installed examples.
//
//   orvane_example_service_run GAMES_DIR TOKEN -- PROGRAM [ARGS...]
//
// Starts the service on loopback with the games of GAMES_DIR and the one
// accepted token TOKEN, runs PROGRAM with ORVANE_TEST_ENDPOINT set to the
// service's origin, then stops the service. Exits 0 when the program exited
// 0 and the service accepted at least one join; otherwise 1, saying why.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/service/ORVGameService.h"

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: %s GAMES_DIR TOKEN -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  ORVGameServiceConfig config;
  config.gamesDirectory = argv[1];
  config.tokens = {argv[2]};
  config.printAddress = false;
  ORVGameService service(config);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "orvane_example_service_run: the service did not start: %s\n", error.c_str());
    return 1;
  }
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("orvane_example_service_run: fork");
    return 1;
  }
  if (child == 0) {
    setenv("ORVANE_TEST_ENDPOINT", service.origin().c_str(), 1);
    execvp(argv[4], argv + 4);
    std::perror("orvane_example_service_run: exec");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("orvane_example_service_run: waitpid");
      return 1;
    }
  }
  size_t joins = 0;
  for (const auto& event : service.events()) joins += event.kind == "join" ? 1 : 0;
  service.stop();

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "orvane_example_service_run: %s %s %d\n", argv[4],
                 WIFEXITED(status) ? "exited with status" : "ended by signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return 1;
  }
  if (joins == 0) {
    std::fprintf(stderr, "orvane_example_service_run: the service accepted no join\n");
    return 1;
  }
  return 0;
}
