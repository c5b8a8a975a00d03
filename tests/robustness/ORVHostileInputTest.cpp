// Hostile input, one row per attack, on the in-memory platform: header
// injection through the token or user id, path changes through ids, script
// injection through option ids and args, foreign schemes in a join address,
// huge and deeply nested page messages and service answers, and forged log
// entries. The whole run uses one canary token and ends by scanning the log
// file and everything the console printed for it.
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "engine/ORVScriptChannel.h"
#include "logging/ORVLogLine.h"
#include "service/ORVErrorEnvelope.h"
#include "tests/support/ORVEngineTestSupport.h"

namespace {

using orvtest::kCanary;

// stdout into a file for the life of the fixture, so the console can be read back.
class ORVHostileInputTest : public ORVEngineTestBase {
 protected:
  void SetUp() override {
    ORVEngineTestBase::SetUp();
    std::fflush(stdout);
    savedStdout_ = dup(STDOUT_FILENO);
    consolePath_ = dir_ + "/console.txt";
    FILE* console = std::fopen(consolePath_.c_str(), "w");
    ASSERT_NE(console, nullptr);
    dup2(fileno(console), STDOUT_FILENO);
    std::fclose(console);
    context_->setNaloToken(std::string(kCanary));
    context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
    ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  }
  void TearDown() override {
    http().waitUntilIdle();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    std::fflush(stdout);
    std::string console = readFile(consolePath_);
    std::string file = readFile(dir_ + "/OrvaneGame.log");
    EXPECT_FALSE(file.empty());
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    // The console also holds this test's own failure reports: show them again.
    std::fwrite(console.data(), 1, console.size(), stdout);
    for (const std::string* text : {&console, &file}) {
      EXPECT_EQ(text->find(kCanary), std::string::npos) << "the token reached the log";
      // No C1 control (a terminal's CSI among them) and no line or paragraph separator reaches either.
      for (const char* raw : {"\xc2\x9b", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
        EXPECT_EQ(text->find(raw), std::string::npos) << "a raw control in the log";
      }
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind("ORVLogger(ERROR) FORGED", 0), 0u) << "a forged entry: " << line.substr(0, 120);
        EXPECT_NE(line.rfind("FORGED", 0), 0u) << "a forged entry: " << line.substr(0, 120);
      }
    }
    // The file holds only whole entries.
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(ORVLogLine::parse(line).has_value()) << "a broken line: " << line.substr(0, 120);
    }
    ORVEngineTestBase::TearDown();
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The decoded path segments of `url`.
  static std::vector<std::string> pathSegments(const std::string& url) {
    std::vector<std::string> segments;
    CURLU* handle = curl_url();
    char* path = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      std::string text(path);
      size_t from = 1;
      while (from <= text.size()) {
        size_t end = std::min(text.find('/', from), text.size());
        int length = 0;
        // A length of 0 would make curl read to the end of the text.
        char* decoded = end == from ? nullptr
                                    : curl_easy_unescape(nullptr, text.c_str() + from,
                                                         static_cast<int>(end - from), &length);
        segments.emplace_back(decoded ? std::string(decoded, static_cast<size_t>(length)) : std::string());
        curl_free(decoded);
        from = end + 1;
      }
    }
    curl_free(path);
    curl_url_cleanup(handle);
    return segments;
  }
  std::vector<std::string> gameStates() const {
    std::vector<std::string> states;
    for (const auto& message : delegate_->messages()) {
      if (message.key == ORVOptionIDGameState) states.push_back(message.message);
    }
    return states;
  }

  int savedStdout_ = -1;
  std::string consolePath_;
};

TEST_F(ORVHostileInputTest, LineBreaksInTheTokenOrUserIdNeverReachAHeader) {
  struct Attack {
    const char* name;
    std::string token;
    std::string uid;
  };
  const Attack attacks[] = {
      {"token with CR LF", orvtest::canaryToken("\r\nX-Injected: 1"), "u1"},
      {"token with a lone LF", orvtest::canaryToken("\nX-Injected: 1"), "u1"},
      {"token with NUL", orvtest::canaryToken(std::string_view("\0x", 2)), "u1"},
      {"user id with CR LF", kCanary, "u1\r\nX-Injected: 1"},
  };
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  size_t seen = 0;
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    context_->setNaloToken(attack.token);
    context_->setUid(attack.uid);
    ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    EXPECT_TRUE(http().requests().empty()) << "nothing is sent";
    std::vector<std::string> states = gameStates();
    ASSERT_EQ(states.size(), ++seen);
    EXPECT_EQ(nlohmann::json::parse(states.back())["data"]["code"], 60400);
  }
}

TEST_F(ORVHostileInputTest, IdsNeverChangeThePathOfTheJoin) {
  const std::string ids[] = {"a/b",        "..",        "../../admin", "x?y=1", "x#frag",
                             "with space", "gämé-日本", "%2F",         ""};
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(engine().loadGameWithOptions(options("g1"), container), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  ASSERT_EQ(http().requests().size(), 1u);
  const std::vector<std::string> clean = pathSegments(http().requests()[0].url);
  const auto position = std::find(clean.begin(), clean.end(), "g1") - clean.begin();
  ASSERT_LT(static_cast<size_t>(position), clean.size());
  for (size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    ASSERT_EQ(engine().loadGameWithOptions(options(ids[i]), container), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    ASSERT_EQ(http().requests().size(), i + 2);
    std::vector<std::string> segments = pathSegments(http().requests().back().url);
    ASSERT_EQ(segments.size(), clean.size()) << http().requests().back().url;
    EXPECT_EQ(segments[position], ids[i]);
    EXPECT_EQ(http().requests().back().url.find('#'), std::string::npos);
  }
}

TEST_F(ORVHostileInputTest, OptionIdsAndArgsCannotBecomeScript) {
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://game.example/g1"), ORVStatusOK);
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  struct Attack {
    std::string optionId;
    std::optional<std::string> args;
    int64_t status;
  };
  const Attack attacks[] = {
      {R"(x",alert(1),")", std::string("{}"), 0},
      {"\");alert(document.cookie);//", std::string("{}"), 0},
      {"</script><script>alert(1)</script>", std::nullopt, 0},
      {"id\u2028line", std::string("[1]"), 0},
      {"plain", std::string("alert(1)"), -1},
      {"plain", std::string("{}) ; alert(1) ; ({"), -1},
      {"plain", std::string("1;alert(1)"), -1},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.optionId + " / " + attack.args.value_or("(absent)"));
    size_t before = webView->evaluatedScripts().size();
    EXPECT_EQ(engine().setOptionWithOperationId(1, attack.optionId, attack.args), attack.status);
    std::vector<std::string> scripts = webView->evaluatedScripts();
    if (attack.status != 0) {
      EXPECT_EQ(scripts.size(), before) << "nothing is evaluated";
      continue;
    }
    ASSERT_EQ(scripts.size(), before + 1);
    // The page sees the literal id: a JSON string, then exactly the args.
    EXPECT_EQ(scripts.back(), "window.notifyMessage(" + nlohmann::json(attack.optionId).dump() + "," +
                                  attack.args.value_or("") + ")");
  }
}

TEST_F(ORVHostileInputTest, OnlyHttpsPagesOrLoopbackHttpPagesAreLoaded) {
  struct Page {
    const char* url;
    bool plainHttpAllowed;
    bool loaded;
  };
  const Page pages[] = {
      {"javascript:alert(1)", false, false},
      {"JavaScript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"data:text/html,x", false, false},
      {" javascript:alert(1)", false, false},
      {"http://198.51.100.7/game.html", false, false},
      // The host is after the user part: this page is not on this machine.
      {"http://127.0.0.1:18431@198.51.100.7/x", false, false},
      // A web engine reads the host before the backslash: not this machine.
      {"http://198.51.100.7\\@127.0.0.1/x", false, false},
      {"http://localhost.198.51.100.7.example/x", false, false},
      {"https://game.example/g1?room=r1", false, true},
      {"http://127.0.0.1:18431/games/g1/index.html", false, true},
      {"http://[::1]:8080/g1", false, true},
      {"http://localhost/g1", false, true},
      // A development service may serve its pages over plain http when the host allows it.
      {"http://198.51.100.7/game.html", true, true},
      {"file:///etc/passwd", true, false},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(std::string(page.url) + (page.plainHttpAllowed ? " (plain http allowed)" : ""));
    ORVSettings::setAllowsPlainHttpPages(page.plainHttpAllowed);
    auto container = views().createContainer(ORVRect{0, 0, 320, 480});
    size_t made = views().createdWebViewCount();
    size_t states = gameStates().size();
    ASSERT_EQ(showGame(container, page.url), ORVStatusOK);
    if (page.loaded) {
      EXPECT_EQ(views().createdWebViewCount(), made + 1);
      EXPECT_EQ(gameStates().size(), states);
    } else {
      EXPECT_EQ(views().createdWebViewCount(), made) << "no game view is put up";
      ASSERT_EQ(gameStates().size(), states + 1);
      nlohmann::json state = nlohmann::json::parse(gameStates().back());
      EXPECT_EQ(state["state"], orv::kGamePlatformError);
      EXPECT_EQ(state["data"]["code"], 200);
      // A page over plain http is refused with the reason; another scheme as before, with none.
      const bool plainHttp = std::string(page.url).rfind("http://", 0) == 0;
      EXPECT_EQ(state["data"]["msg"].get<std::string>().empty(), !plainHttp);
    }
  }
}

// Only the game page's top frame speaks for the game: a frame inside it (an
// ad, a sandboxed or srcdoc frame: each has an origin of its own or none),
// and a top frame showing another origin, are refused with the origin named.
TEST_F(ORVHostileInputTest, OnlyTheGamePagesTopFrameSpeaksForTheGame) {
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://games.example/g1/index.html"), ORVStatusOK);
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  const char* body = R"({"key":"move","jsonObject":{"x":1}})";
  struct Sender {
    const char* what;
    ORVFrameInfo frame;
    std::string refusal;  // empty: delivered
  };
  const Sender senders[] = {
      {"the top frame", {true, ""}, ""},
      {"the top frame naming its origin", {true, "https://games.example"}, ""},
      {"a third-party frame",
       {false, "https://ads.example"},
       "message refused: it came from a frame inside the game page (https://ads.example), not from its top "
       "frame"},
      {"a sandboxed frame",
       {false, "null"},
       "message refused: it came from a frame inside the game page (null), not from its top frame"},
      {"a frame of the game's own origin",
       {false, "https://games.example"},
       "message refused: it came from a frame inside the game page (https://games.example), not from its top "
       "frame"},
      {"a frame that does not tell its origin",
       {false, ""},
       "message refused: it came from a frame inside the game page (origin unknown), not from its top frame"},
      {"a top frame of another origin",
       {true, "https://evil.example"},
       "message refused: it came from https://evil.example, it is not the game page's origin "
       "https://games.example"},
      {"the game's host on another port",
       {true, "https://games.example:8443"},
       "message refused: it came from https://games.example:8443, it is not the game page's origin "
       "https://games.example"},
      {"the game's host over plain http",
       {true, "http://games.example"},
       "message refused: it came from http://games.example, it is not the game page's origin "
       "https://games.example"},
  };
  for (const Sender& sender : senders) {
    SCOPED_TRACE(sender.what);
    newLogLines();
    size_t before = delegate_->messages().size();
    ASSERT_TRUE(webView->postMessageJson(orv::kScriptMessageChannel, body, sender.frame));
    std::vector<std::string> lines = texts(newLogLines());
    if (sender.refusal.empty()) {
      EXPECT_EQ(delegate_->messages().size(), before + 1);
      EXPECT_EQ(lines.size(), 2u);
    } else {
      EXPECT_EQ(delegate_->messages().size(), before);
      EXPECT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines.back(), "ERROR " + sender.refusal);
    }
  }
}

// The game view stays on the game page's origin, or one the host trusts; and
// the host's options reach only a page that speaks for the game.
TEST_F(ORVHostileInputTest, TheGameViewStaysOnTheGamesOriginAndOnlyItHearsTheHost) {
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://games.example/g1/index.html"), ORVStatusOK);
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  auto speaks = [&] {
    size_t before = delegate_->messages().size();
    webView->postMessageJson(orv::kScriptMessageChannel, R"({"key":"k","jsonObject":{}})");
    return delegate_->messages().size() == before + 1;
  };
  auto hears = [&] {
    size_t before = webView->evaluatedScripts().size();
    EXPECT_EQ(engine().setOptionWithOperationId(1, "SECRET_OPTION", R"({"s":1})"), ORVStatusOK);
    return webView->evaluatedScripts().size() == before + 1;
  };
  struct Step {
    const char* what;
    std::vector<std::string> trusted;
    std::string goTo;  // empty: the page stays where it is
    bool followed;
    std::string shows;
    bool speaksAndHears;
  };
  const Step steps[] = {
      {"another origin is not followed",
       {},
       "https://evil.example/x",
       false,
       "https://games.example/g1/index.html",
       true},
      {"nor a look-alike of the game's host",
       {},
       "https://games.example.evil.example/",
       false,
       "https://games.example/g1/index.html",
       true},
      {"nor a page without an origin", {}, "about:blank", false, "https://games.example/g1/index.html", true},
      {"the game's own origin is",
       {},
       "https://games.example/g1/level2.html",
       true,
       "https://games.example/g1/level2.html",
       true},
      {"an origin the host trusts is",
       {"https://cdn.games.example"},
       "https://cdn.games.example/g1/",
       true,
       "https://cdn.games.example/g1/",
       true},
      // The host's trust withdrawn while that page is shown: it no longer speaks or hears.
      {"trust withdrawn", {}, "", true, "https://cdn.games.example/g1/", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(ORVSettings::setTrustedPageOrigins(step.trusted));
    newLogLines();
    if (!step.goTo.empty()) {
      EXPECT_EQ(webView->navigate(step.goTo), step.followed);
      std::vector<std::string> lines = texts(newLogLines());
      if (step.followed) {
        EXPECT_TRUE(lines.empty());
      } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "ERROR the game view does not go to " + step.goTo + ": " +
                                (step.goTo == "about:blank" ? "its origin is unknown or not a web origin"
                                                            : "it is not the game page's origin "
                                                              "https://games.example"));
      }
    }
    EXPECT_EQ(webView->url(), step.shows);
    EXPECT_EQ(speaks(), step.speaksAndHears);
    EXPECT_EQ(hears(), step.speaksAndHears);
  }
  std::vector<std::string> lines = texts(newLogLines());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "ERROR SECRET_OPTION not evaluated: the game view shows https://cdn.games.example, it is "
                "not the game page's origin https://games.example"),
      lines.end());

  // Without a game page nothing speaks for the game: a view put up by hand,
  // and the page of a game left.
  engine().leaveGame();
  EXPECT_FALSE(speaks());
  engine().configWebView(container);
  auto bare = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(bare, nullptr);
  newLogLines();
  bare->loadRequest("https://games.example/g1/index.html");
  size_t before = delegate_->messages().size();
  bare->postMessageJson(orv::kScriptMessageChannel, R"({"key":"k","jsonObject":{}})");
  EXPECT_EQ(delegate_->messages().size(), before);
  EXPECT_EQ(texts(newLogLines()).back(),
            "ERROR message refused: it came from https://games.example, no game page is shown");
}

TEST_F(ORVHostileInputTest, HugeDeepAndForgedPageMessagesAreHandledOrRefused) {
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://game.example/g1"), ORVStatusOK);
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);

  std::string big(10u << 20, 'b');
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(10000, '}');
  struct Attack {
    const char* name;
    std::string body;
    bool delivered;
  };
  const Attack attacks[] = {
      {"10 MiB", R"({"key":"big","jsonObject":{"s":")" + big + "\"}}", true},
      {"nested 10,000 deep", R"({"key":"deep","jsonObject":)" + deep + "}", false},
      {"terminal controls",
       "{\"key\":\"csi\xc2\x9b"
       "2J\",\"jsonObject\":{\"m\":\"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xc2\x85\"}}",
       true},
      {"forged entry",
       R"J({"key":"k\nORVLogger(ERROR) FORGED 1 Fake: f (Line 1) (x)","jsonObject":{"m":"a\r\nORVLogger(ERROR) FORGED x"}})J",
       true},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    size_t before = delegate_->messages().size();
    std::optional<ORVScriptValue> body = ORVScriptValue::fromJsonText(attack.body);
    if (body) webView->postMessage(orv::kScriptMessageChannel, *body);
    // A tree the reader refused may still be posted by a page: the deepest form it can build.
    if (!body) webView->postMessageJson(orv::kScriptMessageChannel, attack.body);
    size_t delivered = delegate_->messages().size() - before;
    if (attack.delivered) {
      EXPECT_EQ(delivered, 1u);
    }
    EXPECT_LE(delivered, 1u);
  }
}

TEST_F(ORVHostileInputTest, AServiceAnswerCannotForgeALogEntry) {
  http().enqueueAnswer(ORVMemoryHttpClient::answer(
      500, "<html>\nORVLogger(ERROR) FORGED 2024 OrvaneGameEngine: x (Line 1) (x)\n</html>",
      {{"X-Forged", "a\r\nORVLogger(ERROR) FORGED header"}}));
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  ASSERT_EQ(gameStates().size(), 1u);
}

// Huge page messages at INFO (each is logged twice) must not fill the
// disk: the file is rotated before it passes its limit, and a line carries at
// most ORVLogger::kMaxMessageBytes of a message, while the delegate still gets
// every message whole.
TEST_F(ORVHostileInputTest, HugePageMessagesCannotFillTheDiskThroughTheLog) {
  const std::string flood = dir_ + "/Flood.log";
  context_->setLogconfig(std::make_shared<ORVLogConfig>(flood, 1024, ORVLogLevelInfo));
  ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://game.example/g1"), ORVStatusOK);
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  const std::string big(8 << 20, 'b');
  for (int i = 0; i < 5; ++i) {
    webView->postMessageJson(orv::kScriptMessageChannel, R"({"key":"big)" + std::to_string(i) +
                                                             R"(","jsonObject":{"s":")" + big + R"("}})");
  }
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  size_t delivered = 0;
  for (const auto& message : delegate_->messages()) delivered += message.message.size() > big.size();
  EXPECT_EQ(delivered, 5u) << "the host gets every message whole";
  const uint64_t limit = 1024 * 1024;
  const uint64_t longestLine = ORVLogger::kMaxMessageBytes + 4096;
  size_t cutLines = 0;
  for (const std::string& file : {flood, dir_ + "/Flood_1.log"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_LE(std::filesystem::file_size(file), std::max(limit, longestLine));
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), longestLine);
      if (line.find("bbbbbbbb") == std::string::npos) continue;
      ++cutLines;
      EXPECT_NE(line.find(" more bytes])"), std::string::npos) << line.substr(line.size() - 80);
    }
  }
  EXPECT_GT(cutLines, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Flood_2.log"));
  // Back to the fixture's log, which the teardown reads.
  context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
  ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  ORVLogger::sharedLogger().print("ORVHostileInputTest", ORVLogLevelInfo, "HugePageMessages", __LINE__,
                                  "done");
}

// The log holds page messages and user ids: a new log file, and the fresh one
// after a rotation, can be read and written by the user alone.
TEST_F(ORVHostileInputTest, ANewLogFileIsTheUsersOwn) {
  const std::string path = dir_ + "/Private.log";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new file" : "the file made after a rotation");
    if (round == 1) std::ofstream(path, std::ios::app) << std::string(2048, 'x') << "\n";
    context_->setLogconfig(std::make_shared<ORVLogConfig>(path, 1, ORVLogLevelInfo));
    ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/Private_1.log")) << "the second round rotated";
  // Back to the fixture's log, which the teardown reads.
  context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
  ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  ORVLogger::sharedLogger().print("ORVHostileInputTest", ORVLogLevelInfo, "ANewLogFileIsTheUsersOwn",
                                  __LINE__, "done");
}

TEST_F(ORVHostileInputTest, DeeplyNestedAnswersEndInTheirEnvelopeOnEveryPath) {
  auto nested = [](size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string unusable = envelope(orv::kGamePlatformError, 200, "").dump();
  struct Answer {
    const char* name;
    std::string body;
    bool usable;
  };
  const Answer answers[] = {
      {"msg of a refusal 75,000 deep", R"({"code":1,"msg":)" + nested(75000, "[", "]") + "}", false},
      {"data 200,000 deep", R"({"code":0,"data":)" + nested(200000, "[", "]") + "}", false},
      {"data of objects 100,000 deep", R"({"code":0,"data":)" + nested(100000, R"({"a":)", "}") + "}", false},
      // Brackets inside a text are no nesting; 500 levels are within bounds.
      {"brackets in a text",
       R"({"code":0,"data":{"ok":true,"games":[],"t":")" + std::string(100000, '[') + R"("}})", true},
      {"data 500 deep", R"({"code":0,"data":{"ok":true,"games":)" + nested(500, "[", "]") + "}}", true},
  };
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  int64_t operation = 0;
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    // The join: a failure reaches the host as GAME_STATE.
    http().enqueueAnswer(ORVMemoryHttpClient::answer(200, answer.body));
    size_t states = gameStates().size();
    ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
    if (!answer.usable) {
      ASSERT_EQ(gameStates().size(), states + 1);
      EXPECT_EQ(nlohmann::json::parse(gameStates().back()), nlohmann::json::parse(unusable));
    }
    // The gift, the barrage comment and the game list.
    for (const char* option : {ORVOptionIDSendGift, ORVOptionIDSendBarrage, ORVOptionIDGetGameList}) {
      SCOPED_TRACE(option);
      http().enqueueAnswer(ORVMemoryHttpClient::answer(200, answer.body));
      ++operation;
      bool isGet = std::string(option) == ORVOptionIDGetGameList;
      int64_t status = isGet
                           ? engine().getOptionWithOperationId(operation, option, R"({"page":1,"limit":10})")
                           : engine().setOptionWithOperationId(operation, option, R"({"gift":"rose"})");
      ASSERT_EQ(status, ORVStatusOK);
      ASSERT_TRUE(http().waitUntilIdle());
      std::vector<ORVRecordingDelegate::Result> results =
          isGet ? delegate_->getResults() : delegate_->setResults();
      ASSERT_FALSE(results.empty());
      const ORVRecordingDelegate::Result& result = results.back();
      EXPECT_EQ(result.operationId, operation);
      EXPECT_EQ(result.result, answer.usable);
      if (!answer.usable) {
        ASSERT_TRUE(result.text);
        EXPECT_EQ(nlohmann::json::parse(*result.text), nlohmann::json::parse(unusable));
      }
    }
  }
}

}  // namespace
