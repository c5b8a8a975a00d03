// Script message intake: what a page's message must look like to reach the
// delegate, what it then receives, and the log lines of every outcome.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ORVEngineTestSupport.h"

namespace {

using V = ORVScriptValue;

// Fixture with a game already on screen. Tests bring messages in by two ways: deliver() calls the
// engine's handler directly, and postMessageJson() goes through the web view with JSON text.
class ORVScriptMessageIntakeTest : public ORVEngineTestBase {
 protected:
  // The fatal ASSERTs matter: when one fails here, GoogleTest skips the test body, which would
  // otherwise use a null web view. The lines written while showing the game are dropped last, so
  // tests count only their own.
  void SetUp() override {
    ORVEngineTestBase::SetUp();
    container_ = views().createContainer({0, 0, 320, 480});
    ASSERT_EQ(showGame(container_, "https://games.example/g1"), ORVStatusOK);
    webView_ = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
    ASSERT_NE(webView_, nullptr);
    newLogLines();
  }

  // Hands `message` to the engine as the web view would.
  void deliver(const std::string& name, std::optional<V> body) {
    // Calling the handler directly allows messages that JSON text cannot express, such as a
    // missing body or a NaN, and channel names that are not the engine's.
    engine().userContentController(webView_->userContentController(),
                                   ORVScriptMessage{name, std::move(body)});
  }

  std::shared_ptr<ORVMemoryView> container_;
  std::shared_ptr<ORVMemoryWebView> webView_;
};

// Each message is logged on arrival, then checked in order: channel, body, key, jsonObject. A
// wrong channel or a body that is not an object ends silently, while a bad key or jsonObject adds
// one ERROR line. The first case differs from the real channel name only in the case of one
// letter.
TEST_F(ORVScriptMessageIntakeTest, MalformedMessagesAreRefusedWithTheirLines) {
  const V goodPayload = V::object({{"n", V::number(3)}});
  struct Case {
    const char* what;
    std::string name;
    std::optional<V> body;
    // What follows the arrival line; an empty list means the message is dropped without a word.
    std::vector<std::string> linesAfterTheFirst;
  } cases[] = {
      {"another channel",
       "orvaneJSBridge_onmessage",
       V::object({{"key", V::string("k")}, {"jsonObject", goodPayload}}),
       {}},
      {"no body", "orvaneJSBridge_onMessage", std::nullopt, {}},
      {"body a string", "orvaneJSBridge_onMessage", V::string("hello"), {}},
      {"body a number", "orvaneJSBridge_onMessage", V::number(4), {}},
      {"body an array", "orvaneJSBridge_onMessage", V::array({V::string("key")}), {}},
      {"body null", "orvaneJSBridge_onMessage", V(), {}},
      {"no key",
       "orvaneJSBridge_onMessage",
       V::object({{"jsonObject", goodPayload}}),
       {"ERROR key is nil, or key is not a string"}},
      {"key a number",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::number(1)}, {"jsonObject", goodPayload}}),
       {"ERROR key is nil, or key is not a string"}},
      {"no jsonObject",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string("k")}}),
       {"ERROR jsonObject is nil, or jsonObject is not a map"}},
      {"jsonObject an array",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string("k")}, {"jsonObject", V::array({V::number(1)})}}),
       {"ERROR jsonObject is nil, or jsonObject is not a map"}},
      {"jsonObject a string",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string("k")}, {"jsonObject", V::string("{}")}}),
       {"ERROR jsonObject is nil, or jsonObject is not a map"}},
      {"jsonObject a number",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string("k")}, {"jsonObject", V::number(0)}}),
       {"ERROR jsonObject is nil, or jsonObject is not a map"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    deliver(c.name, c.body);
    auto lines = newLogLines();
    // The arrival line is always there, hence the 1: a missing key gives 1 + 1 = 2 lines, a
    // missing body 1 + 0 = 1.
    ASSERT_EQ(lines.size(), 1 + c.linesAfterTheFirst.size());
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_EQ(lines[0].message.rfind("name:" + c.name + " body:", 0), 0u) << lines[0].message;
    std::vector<std::string> all = texts(lines);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), c.linesAfterTheFirst);
  }

  // A payload without JSON form gets one ERROR line of its own.
  deliver("orvaneJSBridge_onMessage",
          V::object({{"key", V::string("k")}, {"jsonObject", V::object({{"x", V::number(std::nan(""))}})}}));
  // NaN has no JSON form, so the payload passes the check for an object and fails only when it is
  // turned into text.
  auto lines = newLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].level, "ERROR");
  EXPECT_EQ(lines[1].message.rfind("jsonObject cannot be written as JSON", 0), 0u) << lines[1].message;
  // Covers the whole loop above as well as the NaN message, since the delegate's list is not
  // cleared in between.
  EXPECT_TRUE(delegate_->messages().empty());

  // Nothing is left behind: the next good message is handled as the first.
  EXPECT_TRUE(webView_->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{"n":3}})"));
  ASSERT_EQ(delegate_->messages().size(), 1u);
  EXPECT_EQ(delegate_->messages()[0].message, R"({"n":3})");
}

// The delegate gets the key and jsonObject rewritten as compact JSON: blanks between tokens go,
// while member order and nesting stay. An empty key is accepted, since only its type is checked.
TEST_F(ORVScriptMessageIntakeTest, PostedMessagesReachTheDelegateAsKeyAndCompactJson) {
  struct Case {
    const char* what;
    const char* body;
    const char* key;
    const char* message;
  } cases[] = {
      {"one number", R"({"key":"score","jsonObject":{"n":3}})", "score", R"({"n":3})"},
      {"empty key and payload", R"({"key":"","jsonObject":{}})", "", "{}"},
      {"nested whole", R"({"key":"k","jsonObject":{ "a" : [1, {"b":[true,null]}], "s":"x\"y" }})", "k",
       R"({"a":[1,{"b":[true,null]}],"s":"x\"y"})"},
      {"further members ignored", R"({"key":"k","jsonObject":{"v":1.5},"extra":[1]})", "k", R"({"v":1.5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The delegate's list grows from case to case, so each one is measured against the count
    // before it.
    size_t before = delegate_->messages().size();
    ASSERT_TRUE(webView_->postMessageJson("orvaneJSBridge_onMessage", c.body));
    auto messages = delegate_->messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().key, c.key);
    EXPECT_EQ(messages.back().message, c.message);
    // The delegate is called within the post itself, with no queue in between, so a slow delegate
    // holds up the page's message handling.
    EXPECT_EQ(messages.back().thread, std::this_thread::get_id());  // before the post returned
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message.rfind("name:orvaneJSBridge_onMessage body:{", 0), 0u) << lines[0].message;
    EXPECT_EQ(texts({lines[1]}),
              std::vector<std::string>{std::string("INFO onMessage:") + c.key + " message:" + c.message});
  }
}

// A missing delegate is no error: the message is checked and logged as usual, and the onMessage
// line is written although nobody received it.
TEST_F(ORVScriptMessageIntakeTest, WithTheDelegateGoneBothLinesAreStillWritten) {
  // Drops the test's own pointer; the engine's context holds the delegate weakly and so finds
  // nobody to call.
  delegate_.reset();
  ASSERT_TRUE(webView_->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{"n":3}})"));
  auto lines = texts(newLogLines());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], R"(INFO onMessage:k message:{"n":3})");
}

// The two lines in full: a NUL character in a text is written escaped and the
// line goes on after it (a key "SCORE<NUL>; ADMIN_GRANT" must not show as
// "SCORE"), the delegate gets the key and the JSON text whole, and a large
// message's lines are written whole as well.
TEST_F(ORVScriptMessageIntakeTest, BothLinesSayTheMessageInFull) {
  const std::string nulKey("SCORE\0; ADMIN_GRANT", 19);
  const std::string pad = [] {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "ab\"c\\de" + std::to_string(i % 10);
    return text;
  }();
  std::string padJson;
  for (char c : pad) {
    if (c == '"' || c == '\\') padJson += '\\';
    padJson += c;
  }
  struct Case {
    const char* what;
    std::string name;
    V body;
    std::string key;  // what the delegate gets, when it gets the message
    std::string json;
    std::vector<std::string> lines;
  } cases[] = {
      {"a key holding NUL",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string(nulKey)},
                  {"jsonObject", V::object({{"s", V::string(std::string("a\0b", 3))}})}}),
       nulKey,
       R"({"s":"a\u0000b"})",
       {R"(INFO name:orvaneJSBridge_onMessage body:{"key":"SCORE\u0000; ADMIN_GRANT","jsonObject":{"s":"a\u0000b"}})",
        R"(INFO onMessage:SCORE\u0000; ADMIN_GRANT message:{"s":"a\u0000b"})"}},
      {"a payload string holding NUL",
       "orvaneJSBridge_onMessage",
       V::object(
           {{"key", V::string("k")},
            {"jsonObject", V::object({{"s", V::string(std::string("a\0b", 3))}, {"n", V::number(2)}})}}),
       "k",
       R"({"s":"a\u0000b","n":2})",
       {R"(INFO name:orvaneJSBridge_onMessage body:{"key":"k","jsonObject":{"s":"a\u0000b","n":2}})",
        R"(INFO onMessage:k message:{"s":"a\u0000b","n":2})"}},
      {"a channel name holding NUL",
       std::string("orvaneJSBridge_onMessage\0", 25),
       V::object({{"key", V::string("k")}, {"jsonObject", V::object()}}),
       "",
       "",
       {R"(INFO name:orvaneJSBridge_onMessage\u0000 body:{"key":"k","jsonObject":{}})"}},
      {"a large payload",
       "orvaneJSBridge_onMessage",
       V::object({{"key", V::string("big")}, {"jsonObject", V::object({{"pad", V::string(pad)}})}}),
       "big",
       "{\"pad\":\"" + padJson + "\"}",
       {"INFO name:orvaneJSBridge_onMessage body:{\"key\":\"big\",\"jsonObject\":{\"pad\":\"" + padJson +
            "\"}}",
        "INFO onMessage:big message:{\"pad\":\"" + padJson + "\"}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = delegate_->messages().size();
    deliver(c.name, c.body);
    EXPECT_EQ(texts(newLogLines()), c.lines);
    auto messages = delegate_->messages();
    if (c.json.empty()) {
      EXPECT_EQ(messages.size(), before);
      continue;
    }
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().key, c.key);
    EXPECT_EQ(messages.back().message, c.json);
  }
}

}  // namespace
