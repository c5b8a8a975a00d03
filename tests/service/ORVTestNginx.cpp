// Starts nginx in the foreground as one process (no master, no workers), so
// that one pid ends it all, with a configuration written for this run.
#include "tests/service/ORVTestNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ORVTestPorts.h"

namespace {

// Configures nginx as a TLS proxy in front of the upstream port, starts it as a child process and
// polls its port until it accepts a connection. start() picks a port for each attempt and
// startOnce() does the work; the error log links them, as its text tells start() whether the port
// was taken. pid_ is the shared state: positive while a child has still to be reaped, -1 after
// that, and stop(), also run by the destructor, acts on it alone.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string configuration(const ORVTestNginxConfig& c, int port) {
  const std::string& d = c.directory;
  std::ostringstream out;
  // As root nginx would hand its files to "nobody"; keep them with this user.
  if (geteuid() == 0) {
    if (const passwd* user = getpwuid(geteuid())) out << "user " << user->pw_name << ";\n";
  }
  // Logs, the pid file and temporary files lie in the run's own directory, not in nginx's default
  // places. HTTP/1.1 and the empty Connection header go with keepalive 16: without them upstream
  // connections would close after each request. Status 444 makes nginx drop the connection without
  // an answer, and that location's own log is what unansweredRequests() counts.
  out << "pid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log warn;\n"
      << "events { worker_connections 4096; }\n"
      << "http {\n"
      << "  access_log off;\n"
      << "  client_body_temp_path " << d << "/client_body;\n"
      << "  proxy_temp_path " << d << "/proxy;\n"
      << "  fastcgi_temp_path " << d << "/fastcgi;\n"
      << "  uwsgi_temp_path " << d << "/uwsgi;\n"
      << "  scgi_temp_path " << d << "/scgi;\n"
      << "  upstream service {\n"
      << "    server 127.0.0.1:" << c.upstreamPort << ";\n"
      << "    keepalive 16;\n"
      << "  }\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << " ssl" << (c.http2 ? " http2" : "") << ";\n"
      << "    ssl_certificate " << c.certificatePath << ";\n"
      << "    ssl_certificate_key " << c.privateKeyPath << ";\n"
      << "    keepalive_requests " << c.keepAliveRequests << ";\n"
      << (c.unansweredPath.empty() ? std::string()
                                   : "    location = " + c.unansweredPath + " {\n      access_log " + d +
                                         "/unanswered.log;\n      return 444;\n    }\n")
      << "    location / {\n"
      << "      proxy_pass http://service;\n"
      << "      proxy_http_version 1.1;\n"
      << "      proxy_set_header Connection \"\";\n"
      << "      proxy_set_header Host 127.0.0.1:" << c.upstreamPort << ";\n"
      << "    }\n"
      << "  }\n"
      << "}\n";
  return out.str();
}

}  // namespace

ORVTestNginx::~ORVTestNginx() { stop(); }

bool ORVTestNginx::start(const ORVTestNginxConfig& config, std::string* error) {
  // Another program may take the free port before nginx binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string reason;
    if (startOnce(config, closedLoopbackPort(), &reason)) return true;
    if (error) *error = reason;
    // Only a taken port is worth another try with a new one. *error keeps the last failure's text
    // even if a later attempt succeeds, so go by the return value.
    if (reason.find("Address already in use") == std::string::npos) return false;
  }
  return false;
}

bool ORVTestNginx::startOnce(const ORVTestNginxConfig& config, int port, std::string* error) {
  const std::string conf = config.directory + "/nginx.conf";
  const std::string errorLog = config.directory + "/error.log";
  std::ofstream(conf) << configuration(config, port);
  // Emptied for each attempt, or start() could find an earlier attempt's message in it.
  std::ofstream(errorLog, std::ios::trunc).flush();

  // Everything the child needs is made before fork(): after it only exec.
  std::vector<std::string> arguments = {ORVANE_NGINX_PROGRAM,
                                        "-p",
                                        config.directory + "/",
                                        "-e",
                                        errorLog,
                                        "-c",
                                        conf,
                                        "-g",
                                        "daemon off; master_process off;"};
  std::vector<char*> argv;
  // argv points into arguments, which must not change or go away before execv().
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Taken before the fork so the child can tell whether its parent died before prctl() took
  // effect; no signal would come then.
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    if (error) *error = "fork failed";
    return false;
  }
  if (child == 0) {
    // nginx ends with the test program, also when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    execv(argv[0], argv.data());
    // Reached only when execv() fails. _exit() runs none of the exit handlers and flushes none of
    // the buffers copied from the test program.
    _exit(127);
  }
  pid_ = child;
  port_ = port;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Checked before the port: if nginx lost the port to another program, a connection could
    // succeed all the same. The child is reaped here, so pid_ is cleared to keep stop() from
    // signalling a reused pid.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (error) *error = "nginx exited at start: " + fileText(errorLog);
      return false;
    }
    if (accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  if (error) *error = "nginx did not accept connections: " + fileText(errorLog);
  return false;
}

size_t ORVTestNginx::unansweredRequests(const ORVTestNginxConfig& config) const {
  std::ifstream in(config.directory + "/unanswered.log");
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

void ORVTestNginx::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A fast shutdown takes a moment; one that hangs is killed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  // waitpid() returns 0 while the child runs; its pid, or -1 on an error, ends the loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}
