// Tests of what the reference service answers at its edges: the files it
// serves from the games folder, the host names it answers, and a port in use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameService.h"
#include "tools/service/ORVServiceSignature.h"

namespace {

namespace fs = std::filesystem;

struct Answer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// A connection to 127.0.0.1:`port`, or -1.
int connectTo(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// One request sent as written (the target is not encoded again), on a
// connection of its own; `host` empty sends no Host header (HTTP/1.0).
Answer rawGet(int port, const std::string& target, const std::string& host) {
  Answer answer;
  int sock = connectTo(port);
  if (sock < 0) return answer;
  std::string request =
      host.empty() ? "GET " + target + " HTTP/1.0\r\n\r\n"
                   : "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(sock);
  const size_t split = text.find("\r\n\r\n");
  if (text.compare(0, 9, "HTTP/1.1 ") != 0 && text.compare(0, 9, "HTTP/1.0 ") != 0) return answer;
  answer.status = std::atoi(text.c_str() + 9);
  answer.head = text.substr(0, split);
  if (split != std::string::npos) answer.body = text.substr(split + 4);
  return answer;
}

class ORVGameServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-service");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (service_) service_->stop();
    orvtest::removeTestFolder(dir_);
  }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
    std::ofstream(dir_ + "/" + relative) << text;
  }
  void link(const std::string& target, const std::string& relative) {
    std::error_code error;
    fs::create_symlink(target, dir_ + "/" + relative, error);
    ASSERT_FALSE(error) << relative << ": " << error.message();
  }

  void start(ORVGameServiceConfig config) {
    config.printAddress = false;
    config.tokens = {"t"};
    service_ = std::make_unique<ORVGameService>(std::move(config));
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
  }

  std::string dir_;
  std::unique_ptr<ORVGameService> service_;
};

// Inside a game's folder only what resolves within it is served; the games
// folder's own entries (a linked game, the bridge) may point elsewhere, as
// `orvane serve` links a single game's folder and the bridge in.
TEST_F(ORVGameServiceTest, ServesOnlyFilesInsideTheirGamesFolder) {
  write("outside/secret.txt", "SECRET");
  write("outside/bridge.js", "// the bridge");
  write("outside/linked-game/index.html", "<html>linked</html>");
  write("games/g1/index.html", "<html>g1</html>");
  write("games/g1/sub/a.js", "var a;");
  link(dir_ + "/outside/secret.txt", "games/g1/leak.txt");
  link("sub/a.js", "games/g1/inner.js");
  link(dir_ + "/outside/secret.txt", "outside/linked-game/escape.txt");
  link(dir_ + "/outside/linked-game", "games/linked");
  link(dir_ + "/outside/bridge.js", "games/orvane-bridge.js");
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  start(config);
  const int port = service_->port();
  const std::string host = "127.0.0.1:" + std::to_string(port);

  struct Case {
    const char* target;
    int status;
    const char* body;  // the whole body for 200, a part of it otherwise
    const char* type;  // the Content-Type of a 200
  };
  const Case cases[] = {
      {"/games/g1/index.html", 200, "<html>g1</html>", "text/html"},
      {"/games/g1/", 200, "<html>g1</html>", "text/html"},
      {"/games/g1/sub/a.js", 200, "var a;", "text/javascript"},
      {"/games/g1/inner.js", 200, "var a;", "text/javascript"},
      {"/games/linked/index.html", 200, "<html>linked</html>", "text/html"},
      {"/games/orvane-bridge.js", 200, "// the bridge", "text/javascript"},
      {"/games/g1/leak.txt", 404, "outside its game's folder", nullptr},
      {"/games/linked/escape.txt", 404, "outside its game's folder", nullptr},
      {"/games/g1/index.html%00.txt", 400, "NUL", nullptr},
      {"/games/g1/%2e%2e/%2e%2e/outside/secret.txt", 400, "not a plain file path", nullptr},
      {"/games/g1//index.html", 400, "not a plain file path", nullptr},
      {"/games/g9/index.html", 404, "no such file", nullptr},
      {"/games/g1/sub", 404, "no such file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer answer = rawGet(port, c.target, host);
    EXPECT_EQ(answer.status, c.status) << answer.head;
    EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
    if (c.status == 200) {
      EXPECT_EQ(answer.body, c.body);
      EXPECT_NE(answer.head.find(std::string("Content-Type: ") + c.type), std::string::npos) << answer.head;
      EXPECT_NE(answer.head.find("Cache-Control: no-cache"), std::string::npos) << answer.head;
    } else {
      EXPECT_NE(answer.body.find(c.body), std::string::npos) << answer.body;
    }
  }
}

// A Host header that names another site is answered 421 on every route, so a
// page of that site cannot reach the service by DNS rebinding.
TEST_F(ORVGameServiceTest, AnswersOnlyItsOwnHostNames) {
  write("games/g1/index.html", "<html>g1</html>");
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  config.hostNames = {"service.test"};
  start(config);
  const int port = service_->port();
  const std::string p = ":" + std::to_string(port);

  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1" + p, 200},
      {"localhost" + p, 200},
      {"LocalHost" + p, 200},
      {"[::1]" + p, 200},
      {"localhost", 200},
      {"service.test" + p, 200},
      {"", 200},  // HTTP/1.0 without a Host header
      {"attacker.example" + p, 421},
      {"localhost.attacker.example" + p, 421},
      {"127.0.0.1.nip.io" + p, 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    for (const char* target :
         {"/games/g1/index.html", "/events?appId=a", "/cn/v1.0/projects/a/game-service/games"}) {
      SCOPED_TRACE(target);
      if (c.status == 200 && std::string(target) == "/events?appId=a") continue;  // refused for want of a key
      Answer answer = rawGet(port, target, c.host);
      EXPECT_EQ(answer.status, c.status) << answer.head;
      if (c.status == 421) {
        EXPECT_NE(answer.body.find("answers only the host names"), std::string::npos);
      }
    }
  }
}

// A room request is refused for its token before anything of it is kept, and
// what is kept stays within its bounds, the oldest going first.
TEST_F(ORVGameServiceTest, KeepsOnlyAuthenticatedRoomRequestsWithinItsBounds) {
  write("games/g1/index.html", "<html>g1</html>");
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  config.maxRecords = 3;
  start(config);
  const std::string gift = "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/send/gift";
  auto post = [&](const std::string& target, const std::string& token, const std::string& body) {
    std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          (token.empty() ? "" : "x-orvane-token: " + token + "\r\n") +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    int sock = connectTo(service_->port());
    std::string answer;
    if (sock >= 0) {
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
      char buffer[4096];
      for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(sock);
    return answer;
  };
  const std::string big(512 * 1024, 'x');
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(post(gift, i % 2 ? "" : "wrong", big).find("the token is not accepted"), std::string::npos);
  }
  EXPECT_TRUE(service_->receivedRequests().empty());
  EXPECT_EQ(service_->refusedRequests(), 4u);

  // With the token (unsigned, so refused later, but kept): the last three of five.
  for (int i = 0; i < 5; ++i) post(gift + "?n=" + std::to_string(i), "t", "{}");
  std::vector<ORVReceivedRequest> kept = service_->receivedRequests();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.front().target, gift + "?n=2");
  EXPECT_EQ(kept.back().target, gift + "?n=4");
  EXPECT_EQ(service_->droppedRequests(), 2u);
}

// A room's event stream needs the key its join hands the page, and only so
// many streams are open at once, so that pages are still answered.
TEST_F(ORVGameServiceTest, EventStreamsNeedTheRoomsKeyAndAreCapped) {
  write("games/g1/index.html", "<html>g1</html>");
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  config.maxEventStreams = 2;
  start(config);
  const int port = service_->port();
  const std::string target = service_->roomEventsTarget("app1", "g1", "r1");
  EXPECT_NE(target.find("&key="), std::string::npos);
  EXPECT_EQ(service_->roomEventsTarget("app1", "g1", "r2"), service_->roomEventsTarget("app1", "g1", "r2"));
  EXPECT_NE(service_->roomEventsTarget("app1", "g1", "r2").substr(target.find("&key=")),
            target.substr(target.find("&key=")));

  EXPECT_EQ(rawGet(port, "/events?appId=app1&gameId=g1&roomId=r1", "127.0.0.1").status, 403);
  std::string otherRoomsKey = service_->roomEventsTarget("app1", "g1", "r2");
  otherRoomsKey = otherRoomsKey.substr(otherRoomsKey.find("&key="));
  EXPECT_EQ(rawGet(port, "/events?appId=app1&gameId=g1&roomId=r1" + otherRoomsKey, "127.0.0.1").status, 403);

  // Two streams held open: a third is refused, and a page is still served.
  auto openStream = [&] {
    int sock = connectTo(port);
    EXPECT_GE(sock, 0);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[256];
    EXPECT_GT(::recv(sock, buffer, sizeof buffer, 0), 0);  // the stream's head: it is open
    EXPECT_EQ(std::string(buffer, 12), "HTTP/1.1 200");
    return sock;
  };
  int first = openStream();
  int second = openStream();
  Answer third = rawGet(port, target, "127.0.0.1");
  EXPECT_EQ(third.status, 503);
  EXPECT_NE(third.body.find("too many event streams are open (2)"), std::string::npos) << third.body;
  EXPECT_EQ(rawGet(port, "/games/g1/index.html", "127.0.0.1").status, 200);
  ::close(first);
  ::close(second);
}

// Behind a reverse proxy the join names the public origin, whose host name is
// answered too; the page's event stream is a path of that origin, with its key.
TEST_F(ORVGameServiceTest, AJoinNamesThePublicUrlBehindAProxy) {
  write("games/g1/index.html", "<html>g1</html>");
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  config.publicUrl = "https://games.example.com/";
  start(config);
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::map<std::string, std::string> query = {{"timestamp", std::to_string(now)},
                                                    {"expireTime", std::to_string(now + 60000)}};
  std::map<std::string, std::string> signedSet = query;
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"appId", "app1"}, {"gameId", "g1"}, {"roomId", "r1"}, {"userId", "u1"}}) {
    signedSet[name] = value;
  }
  const std::string target =
      "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join?timestamp=" +
      query.at("timestamp") + "&expireTime=" + query.at("expireTime");
  const std::string request = "POST " + target +
                              " HTTP/1.1\r\nHost: games.example.com\r\nConnection: close\r\n"
                              "x-orvane-token: t\r\nx-orvane-game-signature: " +
                              orvservice::expectedSignature(signedSet) + "\r\nContent-Length: 0\r\n\r\n";
  int sock = connectTo(service_->port());
  ASSERT_GE(sock, 0);
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<size_t>(got));
  ::close(sock);
  nlohmann::json body = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
  ASSERT_TRUE(body.is_object()) << answer;
  ASSERT_EQ(body["code"], 0) << answer;
  const std::string joinUrl = body["data"]["joinUrl"];
  EXPECT_EQ(joinUrl.rfind("https://games.example.com/games/g1/index.html?appId=app1&roomId=r1&userId=u1", 0),
            0u)
      << joinUrl;
  const std::string events = service_->roomEventsTarget("app1", "g1", "r1");
  EXPECT_NE(joinUrl.find("&events=" + httplib::detail::encode_query_param(events)), std::string::npos)
      << joinUrl;
  EXPECT_EQ(rawGet(service_->port(), "/games/g1/index.html", "games.example.com").status, 200);

  ORVGameServiceConfig notAnOrigin;
  notAnOrigin.publicUrl = "https://games.example.com/play";
  notAnOrigin.printAddress = false;
  ORVGameService refused(notAnOrigin);
  std::string error;
  EXPECT_FALSE(refused.start(&error));
  EXPECT_EQ(error, "the public URL https://games.example.com/play is not an http or https origin (no path)");
}

// A second service on a port in use is refused, and the reason names the port and why.
TEST_F(ORVGameServiceTest, RefusesAPortInUse) {
  start(ORVGameServiceConfig{});
  ORVGameServiceConfig second;
  second.port = service_->port();
  second.printAddress = false;
  ORVGameService other(second);
  std::string error;
  EXPECT_FALSE(other.start(&error));
  EXPECT_EQ(error, "the port " + std::to_string(service_->port()) +
                       " cannot be bound on 127.0.0.1: " + std::strerror(EADDRINUSE));
  // The first still answers.
  EXPECT_EQ(rawGet(service_->port(), "/games/none", "127.0.0.1").status, 404);
}

}  // namespace
