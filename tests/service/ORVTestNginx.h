// nginx from the system's packages on loopback, as a TLS and HTTP/2 front that
// proxies every request to a local service: for the tests and benchmarks of
// how the client copes with a real front that closes connections often.
// Everything nginx writes (its configuration, pid, logs, temporary files)
// stays in a folder of the caller's; the process dies with the test program.
#pragma once

#include <sys/types.h>

#include <string>

struct ORVTestNginxConfig {
  std::string directory;        // an existing folder of the caller's, for everything nginx writes
  std::string certificatePath;  // the server's certificate chain (PEM)
  std::string privateKeyPath;   // its private key (PEM)
  int upstreamPort = 0;         // the plain-HTTP service on 127.0.0.1 that every request goes to
  int keepAliveRequests = 10;   // requests one client connection carries before nginx closes it
  bool http2 = true;            // HTTP/2 offered by ALPN beside HTTP/1.1
  // A path that nginx never answers: it logs each request for it to
  // unanswered.log in `directory` and closes the stream (the connection over
  // HTTP/1.1) without a byte of answer. Empty: none.
  std::string unansweredPath;
};

class ORVTestNginx {
 public:
  ORVTestNginx() = default;
  // Stops nginx if it runs.
  ~ORVTestNginx();
  ORVTestNginx(const ORVTestNginx&) = delete;
  ORVTestNginx& operator=(const ORVTestNginx&) = delete;

  // Writes the configuration and starts nginx on a free loopback port; answers
  // once it accepts connections. False, with the reason (nginx's own error log
  // included) in `error`, when it does not come up.
  bool start(const ORVTestNginxConfig& config, std::string* error);
  // Ends nginx and waits for it; also what the destructor does.
  void stop();

  int port() const { return port_; }
  // The requests for the unanswered path nginx has logged so far.
  size_t unansweredRequests(const ORVTestNginxConfig& config) const;
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  bool startOnce(const ORVTestNginxConfig& config, int port, std::string* error);

  pid_t pid_ = -1;
  int port_ = 0;
};
