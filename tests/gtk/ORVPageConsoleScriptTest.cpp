// The engine's page console script in JavaScriptCore alone: a fake window
// with the console channel records what the script posts, and the test acts
// as the page (console calls, an ErrorEvent, an unhandled rejection, a page
// that tampers with what the script uses).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/ORVPageConsoleScript.h"
#include "platform/gtk/ORVGObject.h"

namespace {

// The page around the script: the channel records each body as JSON text, the
// page's own console records its calls, and addEventListener keeps the listeners.
constexpr const char kFakePage[] = R"js(
var window = this;
var record = JSON.stringify;
var posts = [];
var originalCalls = [];
var listeners = {};
var channelThrows = false;
window.addEventListener = function (type, listener) { (listeners[type] = listeners[type] || []).push(listener); };
window.ErrorEvent = function ErrorEvent(init) { for (var k in init) this[k] = init[k]; };
window.console = {};
['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
  window.console[level] = function () { originalCalls.push(level + ':' + arguments.length); };
});
window.webkit = {messageHandlers: {orvaneJSBridge_console: {
  postMessage: function (body) {
    if (this !== savedChannel) throw new Error('called without its channel');
    if (channelThrows) throw new Error('channel');
    posts.push(record(body));
  }
}}};
var savedChannel = window.webkit.messageHandlers.orvaneJSBridge_console;
)js";

// Runs the engine's script against the fake page and reads back what it did through run(), which
// returns a string result, and takePosts(), which drains the channel's record. The state lives in
// JavaScript variables of one context, so calls within a test build on each other, while gtest
// makes a new fixture, and so a new context, for the next test.
class ORVPageConsoleScriptTest : public ::testing::Test {
 protected:
  // The fake page has to come first: the script looks for the channel and the console when it
  // runs, and posts, originalCalls and listeners must exist before it hooks in.
  void SetUp() override {
    run(kFakePage);
    run(orv::kPageConsoleScript);
  }

  // Runs `script` as the page; it must not throw.
  std::string run(const std::string& script) {
    ORVGObject<JSCValue> value(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    // The context keeps an uncaught exception until it is cleared, and owns it, so its message is
    // read before the clear below. Left in place, it would be reported again by the next run().
    JSCException* exception = jsc_context_get_exception(context_.get());
    EXPECT_EQ(exception, nullptr) << script << "\n"
                                  << (exception ? jsc_exception_get_message(exception) : "");
    if (exception) jsc_context_clear_exception(context_.get());
    // A script that ends in a number, undefined or an object gives "" here, so callers that want a
    // value make it a string in JavaScript, with join, String or record.
    if (!value || !jsc_value_is_string(value.get())) return "";
    char* text = jsc_value_to_string(value.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  // What the script posted since the last call, each body parsed.
  std::vector<nlohmann::json> takePosts() {
    std::vector<nlohmann::json> out;
    // splice(0) empties posts as it returns them, which is what makes the next call start afresh.
    // The JSON is nested: an array of strings, each itself the JSON text of one body, hence the
    // second parse. record was saved before the script ran, so this still works after a test
    // replaces JSON.stringify.
    nlohmann::json posts = nlohmann::json::parse(run("record(posts.splice(0))"));
    for (const auto& text : posts) out.push_back(nlohmann::json::parse(text.get<std::string>()));
    return out;
  }
  static nlohmann::json consoleBody(const std::string& level, const std::string& message) {
    // A console call carries no place in the source, so these three fields have fixed values. The
    // order of keys does not matter when the objects are compared.
    return {{"kind", "console"}, {"level", level}, {"message", message},
            {"source", ""},      {"line", 0},      {"column", 0}};
  }

  ORVGObject<JSCContext> context_{jsc_context_new()};
};

TEST_F(ORVPageConsoleScriptTest, EachConsoleLevelPostsItsFormattedArgumentsAndStillCallsThePagesConsole) {
  struct Case {
    const char* call;
    std::string level;
    // The arguments joined by one space: strings stand bare, objects become JSON, a cyclic object
    // falls back to its string form, and a value whose toJSON and toString both throw gets a fixed
    // text.
    std::string message;
  } cases[] = {
      {"console.log('text', 42, {a: [1, 'b']}, null, undefined, true)", "log",
       R"(text 42 {"a":[1,"b"]} null undefined true)"},
      {"console.info('i')", "info", "i"},
      {"console.warn()", "warn", ""},
      {"console.error('e', 'f')", "error", "e f"},
      {"console.debug([1, {x: 'y'}])", "debug", R"([1,{"x":"y"}])"},
      {"var cyclic = {name: 'c'}; cyclic.self = cyclic; console.log('cyclic', cyclic)", "log",
       "cyclic [object Object]"},
      {"console.log({toJSON: function () { throw 1; }, toString: function () { throw 2; }})", "log",
       "[value that cannot be shown]"},
      {"console.log(Symbol('s'), function f() {})", "log", "Symbol(s) function f() {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    run(c.call);
    auto posts = takePosts();
    // Posts are drained in each round, so a second post for one call, or a leftover from the case
    // before, would fail here.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], consoleBody(c.level, c.message));
  }
  // The fake console notes the level and the argument count, so this checks that the original got
  // the arguments unmerged: the first case passes six and gives "log:6", console.warn() gives
  // "warn:0". Adding or reordering cases changes this string.
  EXPECT_EQ(run("originalCalls.join(',')"), "log:6,info:1,warn:0,error:2,debug:1,log:2,log:1,log:2");
}

TEST_F(ORVPageConsoleScriptTest, AnErrorGivesItsMessageAndStackAndLongTextIsCut) {
  run("console.error(new TypeError('boom'))");
  auto posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["level"], "error");
  const std::string message = posts[0]["message"];
  // rfind from position 0 matches just at the start, so the text that follows "boom" is free to
  // differ.
  EXPECT_EQ(message.rfind("boom", 0), 0u) << message;

  run("console.log(new Array(10001).join('x'))");
  posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  // Joining 10001 empty elements gives 10000 characters, of which the first 2000 remain.
  EXPECT_EQ(posts[0]["message"], std::string(2000, 'x'));

  // A character outside the basic plane across the cut stays whole: it is left out.
  run("console.log(new Array(2000).join('y') + '\\ud83d\\ude00' + 'tail')");
  posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  // Here the join gives 1999 characters, so the surrogate pair sits at indexes 1999 and 2000. A
  // plain cut at 2000 would keep its first half alone.
  EXPECT_EQ(posts[0]["message"], std::string(1999, 'y'));

  // Many arguments are cut the same way.
  run("var many = []; for (var i = 0; i < 5000; ++i) many.push('ab'); console.warn.apply(console, many)");
  posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  // 5000 arguments of two characters and 4999 spaces would make 14999 characters.
  EXPECT_EQ(posts[0]["message"].get<std::string>().size(), 2000u);
}

TEST_F(ORVPageConsoleScriptTest, UncaughtErrorsAndUnhandledRejectionsArePostedAsErrors) {
  // The calls below use index 0 of both lists, so a missing listener must end the test here; a
  // second one would mean double posts.
  ASSERT_EQ(run("String((listeners.error || []).length) + ',' + String((listeners.unhandledrejection || "
                "[]).length)"),
            "1,1");
  run("listeners.error[0](new ErrorEvent({message: 'Uncaught TypeError: x is undefined', "
      "filename: 'https://games.example/main.js?v=2', lineno: 12, colno: 7}))");
  run("listeners.error[0]({message: 'an image failed'})");  // not an ErrorEvent: a resource's error
  run("listeners.unhandledrejection[0]({reason: 'no luck'})");
  run("listeners.unhandledrejection[0]({reason: {code: 3}})");
  auto posts = takePosts();
  // Four events went in; the plain object without the ErrorEvent type must leave no post.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0], (nlohmann::json{{"kind", "error"},
                                      {"level", "error"},
                                      {"message", "Uncaught TypeError: x is undefined"},
                                      {"source", "https://games.example/main.js?v=2"},
                                      {"line", 12},
                                      {"column", 7}}));
  // What both rejections share; only the message differs, and the reason in it is formatted as a
  // console argument would be.
  const nlohmann::json rejection{
      {"kind", "error"}, {"level", "error"}, {"source", ""}, {"line", 0}, {"column", 0}};
  nlohmann::json first = rejection, second = rejection;
  first["message"] = "Unhandled rejection: no luck";
  second["message"] = R"(Unhandled rejection: {"code":3})";
  EXPECT_EQ(posts[1], first);
  EXPECT_EQ(posts[2], second);

  run("listeners.unhandledrejection[0]({reason: new Error('gone')})");
  posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["message"].get<std::string>().rfind("Unhandled rejection: gone", 0), 0u);
}

TEST_F(ORVPageConsoleScriptTest, APageThatTampersLaterChangesNothingAndNothingThrowsIntoIt) {
  // The script has already run, so it passes only by using references it took then. The fake
  // postMessage also throws unless called on the original channel object, so a post proves that
  // the script kept that too.
  run("JSON.stringify = function () { throw new Error('page'); };"
      "String = function () { throw new Error('page'); };"
      "Reflect.apply = function () { throw new Error('page'); };"
      "window.webkit.messageHandlers.orvaneJSBridge_console = null;");
  run("console.log({a: 1}, 'b')");
  auto posts = takePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], consoleBody("log", R"({"a":1} b)"));

  // A channel that throws: the page's call still returns and its console still runs.
  run("channelThrows = true");
  // Clearing originalCalls drops the earlier log call. An exception let out by either the console
  // call or the listener would reach run() and fail the test.
  run("originalCalls.length = 0; console.info('x'); listeners.error[0](new ErrorEvent({message: 'm'}))");
  EXPECT_EQ(run("originalCalls.join(',')"), "info:1");
}

// Uses its own context because the fixture would install the channel. This window has no webkit
// object at all, so the script's lookup must cope with that as well without throwing.
TEST(ORVPageConsoleScriptWithoutChannelTest, WithoutTheChannelTheConsoleIsLeftAsItIs) {
  ORVGObject<JSCContext> context(jsc_context_new());
  const std::string setUp = "var window = this; var mine = function () {}; window.console = {log: mine};";
  for (const std::string& script : {setUp, std::string(orv::kPageConsoleScript)}) {
    ORVGObject<JSCValue> value(jsc_context_evaluate(context.get(), script.c_str(), -1));
    EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr);
  }
  // Identity is compared, so even a wrapper that merely forwards to the page's function would give
  // false.
  ORVGObject<JSCValue> same(jsc_context_evaluate(context.get(), "console.log === mine", -1));
  EXPECT_TRUE(jsc_value_to_boolean(same.get()));
}

}  // namespace
