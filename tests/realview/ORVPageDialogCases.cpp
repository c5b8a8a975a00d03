// A game page's dialogs in a real web view of either toolkit: none blocks the
// host's main loop, the page gets the default answers when nobody takes
// them, each is logged, and a host that takes one hears of it and (where the
// web engine waits for an answer) answers it later.
#include "tests/realview/ORVPageDialogCases.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvtest {

void ORVPageDialogTest::start(const std::string& kind, const std::string& message,
                              const std::string& defaultText) {
  ASSERT_EQ(engine().setOptionWithOperationId(
                21, "DIALOG",
                nlohmann::json{{"kind", kind}, {"message", message}, {"defaultText", defaultText}}.dump()),
            ORVStatusOK);
}

nlohmann::json ORVPageDialogTest::run(const std::string& kind, const std::string& message,
                                      const std::string& defaultText) {
  const size_t before = answeredCount();
  start(kind, message, defaultText);
  if (!runUntil([&] { return answeredCount() > before; }, 30)) return nlohmann::json();
  return nlohmann::json::parse(delegate_->messagesFor("answered")[before]);
}

// The page raises each dialog and goes on at once with the default answer:
// the main loop ran on (the page's next message arrived), the log tells each,
// and the game still answers the host and leaves.
TEST_P(ORVPageDialogTest, NobodyTakesADialogThePageGetsItsDefaultAndTheHostRunsOn) {
  join("dialogs");
  struct Case {
    const char* kind;
    const char* message;
    nlohmann::json answered;
    std::string line;
  } cases[] = {
      {"alert", "one", R"({"kind":"alert","type":"undefined","value":null})"_json, "page alert from "},
      {"confirm", "sure?", R"({"kind":"confirm","type":"boolean","value":false})"_json, "page confirm from "},
      {"prompt", "name?", R"({"kind":"prompt","type":"null","value":null})"_json, "page prompt from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(run(c.kind, c.message, "guest"), c.answered);
    const std::string line = c.line + std::string("http://") + "%s:" + std::to_string(service_->port()) +
                             "/games/dialogs/index.html: " + c.message + "; answered: ";
    const std::string::size_type host = line.find("%s");
    const std::string before = line.substr(0, host), after = line.substr(host + 2);
    // The service names its pages by the address the join reached it at.
    EXPECT_TRUE(runUntil(
        [&] {
          const std::string text = logText();
          return text.find(before + "127.0.0.1" + after) != std::string::npos ||
                 text.find(before + "localhost" + after) != std::string::npos;
        },
        20))
        << line;
  }
  // The host heard of each, and on Qt it is told the answer was not awaited.
  std::vector<ORVPageDialog> heard = dialogs_->dialogs();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].kind, ORVPageDialog::Kind::Alert);
  EXPECT_EQ(heard[1].kind, ORVPageDialog::Kind::Confirm);
  EXPECT_EQ(heard[2].kind, ORVPageDialog::Kind::Prompt);
  EXPECT_EQ(heard[2].message, "name?");
  EXPECT_EQ(heard[2].defaultText, "guest");
  EXPECT_EQ(heard[0].answerAwaited, toolkit().name() != "Qt");

  // beforeunload never asks: the page leaves (without a user's gesture the
  // web engines may not even ask; with one, the default lets it go).
  const size_t readyBefore = delegate_->messagesFor("ready").size();
  ASSERT_EQ(engine().setOptionWithOperationId(22, "LEAVE", "{}"), ORVStatusOK);
  ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }, 30));
  EXPECT_EQ(nlohmann::json::parse(delegate_->messagesFor("ready").back())["search"], "?left=1");

  // The page still answers, and the game leaves.
  EXPECT_EQ(run("confirm", "again?"), R"({"kind":"confirm","type":"boolean","value":false})"_json);
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  EXPECT_TRUE(runUntil([&] { return childCount() == 0; }));
}

// A host that takes the dialogs: where the web engine waits (WebKitGTK), the
// page waits for the host's answer, given later from the main loop, while
// the host goes on; where it cannot (Qt), the page has had the default and
// the host's answer counts for nothing.
TEST_P(ORVPageDialogTest, AHostThatTakesADialogAnswersItLaterWhereTheWebEngineWaits) {
  dialogs_->setTakes(true);
  join("dialogs");
  struct Case {
    const char* kind;
    ORVPageDialogAnswer answer;
    nlohmann::json awaited;   // what the page got where the answer counts
    nlohmann::json fallback;  // where it does not
  };
  ORVPageDialogAnswer yes;
  yes.accepted = true;
  ORVPageDialogAnswer named;
  named.accepted = true;
  named.text = "from the host";
  const Case cases[] = {
      {"confirm", yes, R"({"kind":"confirm","type":"boolean","value":true})"_json,
       R"({"kind":"confirm","type":"boolean","value":false})"_json},
      {"prompt", named, R"({"kind":"prompt","type":"string","value":"from the host"})"_json,
       R"({"kind":"prompt","type":"null","value":null})"_json},
      {"alert",
       {},
       R"({"kind":"alert","type":"undefined","value":null})"_json,
       R"({"kind":"alert","type":"undefined","value":null})"_json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const size_t heardBefore = dialogs_->dialogs().size();
    const size_t before = answeredCount();
    start(c.kind, "asked", "");
    ASSERT_TRUE(runUntil([&] { return dialogs_->dialogs().size() > heardBefore; }, 30));
    const ORVPageDialog dialog = dialogs_->dialogs().back();
    ORVPageDialogReply reply = dialogs_->replies().back();
    if (dialog.answerAwaited) {
      // The page waits; the host's main loop runs on meanwhile.
      bool ticked = false;
      ORVPlatform::current()->mainQueue().async([&] { ticked = true; });
      ASSERT_TRUE(runUntil([&] { return ticked; }, 20));
      EXPECT_EQ(answeredCount(), before);
      ORVPlatform::current()->mainQueue().async([reply, answer = c.answer] { reply(answer); });
    } else {
      reply(c.answer);
    }
    ASSERT_TRUE(runUntil([&] { return answeredCount() > before; }, 30));
    EXPECT_EQ(nlohmann::json::parse(delegate_->messagesFor("answered")[before]),
              dialog.answerAwaited ? c.awaited : c.fallback);
    reply(yes);  // a second answer changes nothing
  }
  // A dialog left unanswered does not hold the game: leaving answers it.
  start("confirm", "left open");
  ASSERT_TRUE(runUntil([&] { return dialogs_->dialogs().size() == 4; }, 30));
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  EXPECT_TRUE(runUntil([&] { return childCount() == 0; }));
  ORVPageDialogReply late = dialogs_->replies().back();
  late(yes);  // the page is gone: ignored
  bool ticked = false;
  ORVPlatform::current()->mainQueue().async([&] { ticked = true; });
  EXPECT_TRUE(runUntil([&] { return ticked; }, 20));
  // A new game shows and speaks.
  join("echo");
  EXPECT_EQ(echoOf("PING", "{}")["optionId"], "PING");
}

}  // namespace orvtest
