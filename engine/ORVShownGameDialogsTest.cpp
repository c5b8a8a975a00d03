// The game page's dialogs: given their default at once when nobody takes
// them, answered once by a host that does, from any thread, their texts cut
// and escaped in the log, and a dialog of a web view no longer shown.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/ORVShownGameTestSupport.h"

namespace {

// Raises dialogs on an in-memory web view and checks three things together: the answer the page
// gets, what the lifecycle delegate was told, and the log lines. The fixture's lifecycle_ records
// dialogs and replies and takes them or not as set, so the tests can answer late, twice or from
// another thread. Answers given off the main thread arrive only when the main queue is drained,
// which is why tests drain it before checking that nothing more came. The cases run from untaken
// dialogs through taken and abandoned ones to text limits and replaced views.
class ORVShownGameDialogsTest : public ORVShownGameTestBase {};

// Fields not set here keep ORVPageDialog's own defaults, answerAwaited among them; a test that
// needs another value changes it afterwards.
ORVPageDialog dialogOf(ORVPageDialog::Kind kind, std::string message, std::string defaultText = "") {
  ORVPageDialog dialog;
  dialog.kind = kind;
  dialog.message = std::move(message);
  dialog.defaultText = std::move(defaultText);
  dialog.url = kGameUrl;
  return dialog;
}

// What the page got, in a few words.
std::string pageGot(const std::optional<ORVPageDialogAnswer>& answer) {
  // "nothing" means that no answer came at all, which is different from "refused", an answer with
  // accepted false.
  if (!answer) return "nothing";
  std::string out = answer->accepted ? "accepted" : "refused";
  if (!answer->text.empty()) out += " text:" + answer->text;
  // The password is shown only along with a user name, so a case expecting it must set both.
  if (!answer->user.empty()) out += " user:" + answer->user + " password:" + answer->password;
  for (const std::string& file : answer->files) out += " file:" + file;
  return out;
}

TEST_F(ORVShownGameDialogsTest, ADialogNobodyTakesGetsItsDefaultAtOnceAndIsLogged) {
  ORVPageDialog auth = dialogOf(ORVPageDialog::Kind::Authentication, "staff only");
  // The query is there to be cut: the expected lines end the address at /private.
  auth.url = "https://games.example/private?token=1";
  ORVPageDialog proxy = auth;
  proxy.proxy = true;
  proxy.proxyHost = "proxy.example";
  // Each kind is paired with its default answer and its whole log line. Leaving the page is the
  // one default that accepts; the others refuse or dismiss.
  struct Case {
    ORVPageDialog dialog;
    std::string got;
    std::string line;
  } cases[] = {
      {dialogOf(ORVPageDialog::Kind::Alert, "one"), "refused",
       "WARN load:1 page alert from https://games.example/g1/index.html: one; answered: dismissed"},
      {dialogOf(ORVPageDialog::Kind::Confirm, "sure?"), "refused",
       "WARN load:1 page confirm from https://games.example/g1/index.html: sure?; answered: false"},
      {dialogOf(ORVPageDialog::Kind::Prompt, "name?", "guest"), "refused",
       "WARN load:1 page prompt from https://games.example/g1/index.html: name?; answered: null"},
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, "stay?"), "accepted",
       "WARN load:1 page beforeunload from https://games.example/g1/index.html: stay?; answered: the page "
       "may "
       "leave"},
      // A web engine that tells no text of the page's: none in the line either.
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, ""), "accepted",
       "WARN load:1 page beforeunload from https://games.example/g1/index.html; answered: the page may "
       "leave"},
      {auth, "refused",
       "WARN load:1 page authentication request from https://games.example/private, realm: staff only; "
       "answered: refused"},
      {proxy, "refused",
       "WARN load:1 page authentication request from https://games.example/private (the proxy "
       "proxy.example), "
       "realm: staff only; answered: refused"},
      {dialogOf(ORVPageDialog::Kind::FileChooser, ""), "refused",
       "WARN load:1 page file chooser from https://games.example/g1/index.html; answered: no files"},
  };
  // One page serves all the cases, so every expected line says load:1.
  auto webView = showPage();
  // The page's answer and the log must be the same whether a delegate declines or none is set.
  for (bool withDelegate : {true, false}) {
    context_->setLifecycleDelegate(withDelegate ? std::weak_ptr<ORVGameLifecycleDelegate>(lifecycle_)
                                                : std::weak_ptr<ORVGameLifecycleDelegate>());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line + (withDelegate ? " (a delegate that takes none)" : " (no delegate)"));
      lifecycle_->clear();
      std::optional<ORVPageDialogAnswer> got;
      int answers = 0;
      webView->raiseDialog(c.dialog, [&](const ORVPageDialogAnswer& answer) {
        got = answer;
        // Counted as well as stored, since a second answer equal to the first would not show in
        // `got`.
        ++answers;
      });
      EXPECT_EQ(pageGot(got), c.got);
      // Compares the whole list, so an additional line, such as one for an answer by the host,
      // fails the case.
      EXPECT_EQ(lifeLines(), std::vector<std::string>{c.line});
      EXPECT_EQ(webView->openDialogCount(), 0u);
      // Without a delegate nothing was recorded, so there is no told dialog or reply to check.
      if (!withDelegate) continue;
      // The host heard of it, with the address cut, and its late reply counts for nothing.
      ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
      EXPECT_EQ(lifecycle_->dialogs()[0].kind, c.dialog.kind);
      EXPECT_EQ(lifecycle_->dialogs()[0].url, orv::withoutQueryAndFragment(c.dialog.url));
      EXPECT_EQ(lifecycle_->events()[0].load, load(1));
      ORVPageDialogAnswer late;
      // The opposite of the default, so that a late reply getting through would change what the
      // page got.
      late.accepted = !got->accepted;
      lifecycle_->replies()[0](late);
      // Runs whatever the late reply may have queued before the counts are checked.
      mainQueue().drain();
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(pageGot(got), c.got);
    }
  }
}

// Runs each kind through the whole exchange: handed over, left open, answered once, then answered
// again in vain, first on this thread and then from another.
TEST_F(ORVShownGameDialogsTest, AHostThatTakesADialogAnswersItOnceLaterFromAnyThread) {
  lifecycle_->setTakesDialogs(true);
  ORVPageDialogAnswer yes;
  yes.accepted = true;
  ORVPageDialogAnswer named;
  named.accepted = true;
  named.text = "Ada";
  ORVPageDialogAnswer credentials;
  credentials.accepted = true;
  credentials.user = "ada";
  // A word that appears nowhere else in the test, so the search through the log below can't match
  // by chance.
  credentials.password = "secret-word";
  ORVPageDialogAnswer files;
  files.accepted = true;
  files.files = {"/home/ada/a.png", "/home/ada/b.png"};
  // The alert and beforeunload cases use an empty answer, whose accepted is false. For
  // beforeunload that is the reverse of the default, which proves that the host's choice reached
  // the page.
  struct Case {
    ORVPageDialog dialog;
    ORVPageDialogAnswer answer;
    std::string got;
    std::string answeredLine;
  } cases[] = {
      {dialogOf(ORVPageDialog::Kind::Alert, "one"),
       {},
       "refused",
       "INFO load:1 page alert answered by the host: dismissed"},
      {dialogOf(ORVPageDialog::Kind::Confirm, "sure?"), yes, "accepted",
       "INFO load:1 page confirm answered by the host: true"},
      {dialogOf(ORVPageDialog::Kind::Prompt, "name?", "guest"), named, "accepted text:Ada",
       "INFO load:1 page prompt answered by the host: a text of 3 bytes"},
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, ""),
       {},
       "refused",
       "INFO load:1 page beforeunload answered by the host: the page stays"},
      {dialogOf(ORVPageDialog::Kind::Authentication, "realm"), credentials,
       "accepted user:ada password:secret-word",
       "INFO load:1 page authentication request answered by the host: credentials given"},
      {dialogOf(ORVPageDialog::Kind::FileChooser, ""), files,
       "accepted file:/home/ada/a.png file:/home/ada/b.png",
       "INFO load:1 page file chooser answered by the host: 2 files"},
  };
  auto webView = showPage();
  for (bool fromAnotherThread : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.answeredLine + (fromAnotherThread ? " (another thread)" : ""));
      lifecycle_->clear();
      std::optional<ORVPageDialogAnswer> got;
      int answers = 0;
      webView->raiseDialog(c.dialog, [&](const ORVPageDialogAnswer& answer) {
        got = answer;
        ++answers;
      });
      // Nothing reaches the page until the host answers.
      EXPECT_EQ(pageGot(got), "nothing");
      // Still open, so the web view is waiting for the host and has not fallen back on the
      // default.
      EXPECT_EQ(webView->openDialogCount(), 1u);
      std::vector<std::string> lines = lifeLines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("; handed to the host"), std::string::npos) << lines[0];
      ASSERT_EQ(lifecycle_->replies().size(), 1u);
      // A copy of the reply, called twice below to try a second answer.
      ORVPageDialogReply reply = lifecycle_->replies()[0];
      if (fromAnotherThread) {
        // Joined at once, so the reply has returned before the next check; what is still missing
        // can only be waiting in the main queue.
        std::thread([&] { reply(c.answer); }).join();
        EXPECT_EQ(pageGot(got), "nothing");  // it reaches the page on the main thread
        mainQueue().drain();
      } else {
        reply(c.answer);
      }
      EXPECT_EQ(pageGot(got), c.got);
      // Only the first answer counts.
      ORVPageDialogAnswer other = ORVPageDialogAnswer::defaultFor(c.dialog.kind);
      // Differs from the first answer in `accepted`, so it would be visible if it replaced that
      // answer.
      other.accepted = !c.answer.accepted;
      reply(other);
      mainQueue().drain();
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(pageGot(got), c.got);
      EXPECT_EQ(webView->openDialogCount(), 0u);
      // The password never reaches the log.
      lines = lifeLines();
      // Expects only the answer's line, as the line about handing over was read before; the second
      // reply must add none.
      EXPECT_EQ(lines, std::vector<std::string>{c.answeredLine});
      // Searches every recorded line, not just those of the game's life.
      for (const std::string& line : texts(logLines()))
        EXPECT_EQ(line.find("secret-word"), std::string::npos);
    }
  }
}

// Leaves two dialogs open at once and removes the web view in three ways. Each dialog must get its
// own kind's default, and the replies the host still holds must then do nothing.
TEST_F(ORVShownGameDialogsTest, ADialogLeftOpenGetsItsDefaultWhenTheWebViewGoesAndALateReplyIsIgnored) {
  lifecycle_->setTakesDialogs(true);
  struct Case {
    const char* how;
    std::function<void(ORVMemoryWebView&)> takeDown;
  } cases[] = {
      {"leaveGame", [](ORVMemoryWebView&) { EXPECT_EQ(engine().leaveGame(), ORVStatusOK); }},
      {"a new game", [this](ORVMemoryWebView&) { showPage("https://games.example/g2/"); }},
      {"the web process ended",
       [](ORVMemoryWebView& webView) { EXPECT_TRUE(webView.endWebProcess(ORVWebProcessEnd::Crashed)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Weak, so that the test itself doesn't keep the web view alive and can check below that it is
    // really gone.
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    std::vector<std::optional<ORVPageDialogAnswer>> got(2);
    webView.lock()->raiseDialog(dialogOf(ORVPageDialog::Kind::Confirm, "sure?"),
                                [&](const ORVPageDialogAnswer& answer) { got[0] = answer; });
    webView.lock()->raiseDialog(dialogOf(ORVPageDialog::Kind::BeforeUnload, ""),
                                [&](const ORVPageDialogAnswer& answer) { got[1] = answer; });
    ASSERT_EQ(lifecycle_->replies().size(), 2u);
    // Copied before the take-down, so the replies can be called later whatever happens to the
    // recorded list.
    std::vector<ORVPageDialogReply> replies = lifecycle_->replies();
    c.takeDown(*webView.lock());
    // After a process end the last reference may sit in a block on the main queue, so the view can
    // expire only once that has run.
    mainQueue().drain();
    ASSERT_TRUE(webView.expired());
    // Confirm falls back to refused and beforeunload to accepted, so the two results also show
    // that the answers were not mixed up.
    EXPECT_EQ(pageGot(got[0]), "refused");
    EXPECT_EQ(pageGot(got[1]), "accepted");
    ORVPageDialogAnswer yes;
    yes.accepted = true;
    replies[0](yes);  // the page is gone: nothing happens
    // Both late replies are the reverse of the defaults already given: yes to the confirm, no to
    // leaving.
    replies[1](ORVPageDialogAnswer{});
    mainQueue().drain();
    EXPECT_EQ(pageGot(got[0]), "refused");
    EXPECT_EQ(pageGot(got[1]), "accepted");
  }
}

TEST_F(ORVShownGameDialogsTest, ADialogThatCannotWaitIsToldButTheHostsAnswerCountsForNothing) {
  lifecycle_->setTakesDialogs(true);
  auto webView = showPage();
  ORVPageDialog dialog = dialogOf(ORVPageDialog::Kind::Confirm, "sure?");
  // Marks a dialog whose answer the web view can't wait for, so the default applies even though
  // the delegate says it takes it.
  dialog.answerAwaited = false;
  std::optional<ORVPageDialogAnswer> got;
  webView->raiseDialog(dialog, [&](const ORVPageDialogAnswer& answer) { got = answer; });
  EXPECT_EQ(pageGot(got), "refused");
  // The line says "answered", not "handed to the host", although the delegate took the dialog.
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"WARN load:1 page confirm from "
                                     "https://games.example/g1/index.html: sure?; answered: false"});
  // The host is told all the same and can see from the flag that its answer won't be used.
  ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
  EXPECT_FALSE(lifecycle_->dialogs()[0].answerAwaited);
  ORVPageDialogAnswer yes;
  yes.accepted = true;
  lifecycle_->replies()[0](yes);
  mainQueue().drain();
  EXPECT_EQ(pageGot(got), "refused");
}

// Tests the cut right at the limit, where an error by one or a split character would show, and
// then control characters in the page's text.
TEST_F(ORVShownGameDialogsTest, ADialogsTextsAreCutToTheLimitWholeCharactersAndEscapedInTheLog) {
  const size_t limit = ORVGameLifecycleDelegate::kPageDialogTextLimit;
  // The third message has limit + 1 characters in limit + 3 bytes: the first "é" is the last
  // character kept and the second goes. In the fourth, the four-byte character fills the last
  // place and "z" goes.
  struct Case {
    std::string message;
    std::string expected;
  } cases[] = {
      {std::string(limit, 'a'), std::string(limit, 'a')},
      {std::string(limit + 1, 'a'), std::string(limit, 'a')},
      // Two-byte and four-byte characters count once each and are never split.
      {std::string(limit - 1, 'a') + "\xC3\xA9\xC3\xA9", std::string(limit - 1, 'a') + "\xC3\xA9"},
      {std::string(limit - 1, 'a') + "\xF0\x9F\x98\x80z", std::string(limit - 1, 'a') + "\xF0\x9F\x98\x80"},
  };
  lifecycle_->setTakesDialogs(false);
  auto webView = showPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    lifecycle_->clear();
    // The same text serves as message and default text, as both are cut. The page's answer isn't
    // checked here, so no reply is passed.
    webView->raiseDialog(dialogOf(ORVPageDialog::Kind::Prompt, c.message, c.message), nullptr);
    ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
    EXPECT_EQ(lifecycle_->dialogs()[0].message, c.expected);
    EXPECT_EQ(lifecycle_->dialogs()[0].defaultText, c.expected);
    std::vector<std::string> lines = lifeLines();
    ASSERT_EQ(lines.size(), 1u);
    // The separator must follow the expected text directly, so a message cut too late would not
    // match.
    EXPECT_NE(lines[0].find(": " + c.expected + "; answered: null"), std::string::npos);
  }
  // A line break or a terminal's escape in the page's text stays inside one escaped line.
  lifecycle_->clear();
  // Without escaping, the line break would start what looks like a log line of its own, and the
  // escape sequence would clear a terminal showing the log.
  webView->raiseDialog(dialogOf(ORVPageDialog::Kind::Alert, "one\nINFO forged\x1b[2J"), nullptr);
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"WARN load:1 page alert from https://games.example/g1/"
                                     "index.html: one\\nINFO forged\\u001b[2J; answered: dismissed"});
}

// `old` keeps the first web view alive after the second page has replaced it, so it can still
// raise a dialog. The delegate would take it, but must not hear of it, because the view is no
// longer the engine's.
TEST_F(ORVShownGameDialogsTest, ADialogOfAWebViewNoLongerShownIsNotToldAndGetsItsDefault) {
  lifecycle_->setTakesDialogs(true);
  auto old = showPage();
  showPage("https://games.example/g2/");
  std::optional<ORVPageDialogAnswer> got;
  old->raiseDialog(dialogOf(ORVPageDialog::Kind::Confirm, "sure?"),
                   [&](const ORVPageDialogAnswer& answer) { got = answer; });
  EXPECT_EQ(pageGot(got), "refused");
  EXPECT_TRUE(lifecycle_->dialogs().empty());
}

}  // namespace
