// The input language of `orvane host`: what each command line becomes, the
// absent-member rule, JSON text given as a value, and the lines it refuses.
#include <gtest/gtest.h>

#include "tools/orvane/ORVHostScript.h"

namespace {

using Kind = ORVHostCommand::Kind;

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
// function that returns one. A refused line is recorded as a failure with its reason, and the
// caller goes on with a default command, whose kind is Quit.
ORVHostCommand parsed(const std::string& line) {
  std::string why;
  std::optional<ORVHostCommand> command = parseHostCommand(line, &why);
  EXPECT_TRUE(command) << line << ": " << why;
  return command.value_or(ORVHostCommand());
}

// Comparing an optional with a plain value is false when the optional is empty, so each EXPECT_EQ
// on a field also checks that the field was given. The ASSERT lines guard the dereferences that
// follow them.
TEST(ORVHostScriptTest, SetupReadsTheContextAndTheLogConfigurationWithItsDefaults) {
  ORVHostCommand full =
      parsed(R"({"cmd":"setup","context":{"appId":"app1","uid":"u","naloToken":"t","delegate":true,)"
             R"("logconfig":{"filePath":"/tmp/x.log","fileSizeInKB":64,"level":1}}})");
  ASSERT_EQ(full.kind, Kind::Setup);
  ASSERT_TRUE(full.context);
  EXPECT_EQ(full.context->appId, "app1");
  EXPECT_EQ(full.context->uid, "u");
  EXPECT_EQ(full.context->naloToken, "t");
  EXPECT_TRUE(full.context->delegate);
  ASSERT_TRUE(full.context->logconfig);
  EXPECT_EQ(full.context->logconfig->filePath, "/tmp/x.log");
  EXPECT_EQ(full.context->logconfig->fileSizeInKB, 64);
  EXPECT_EQ(full.context->logconfig->level, 1u);

  // An empty logconfig is the default configuration; a member left out takes its default.
  ORVHostCommand defaults = parsed(R"({"cmd":"setup","context":{"logconfig":{}}})");
  ASSERT_TRUE(defaults.context && defaults.context->logconfig);
  // The expression is false only if all three optionals are empty, so one line covers the whole
  // record. The defaults themselves are not filled in by the parser; it leaves the fields empty.
  EXPECT_FALSE(defaults.context->logconfig->filePath || defaults.context->logconfig->fileSizeInKB ||
               defaults.context->logconfig->level);
  EXPECT_FALSE(defaults.context->delegate);
  EXPECT_FALSE(defaults.context->lifecycle);
  ORVHostCommand lifecycle = parsed(R"({"cmd":"setup","context":{"lifecycle":true}})");
  ASSERT_TRUE(lifecycle.context);
  EXPECT_TRUE(lifecycle.context->lifecycle);
  EXPECT_FALSE(lifecycle.context->delegate) << "the two delegates are handed over apart";
  EXPECT_FALSE(defaults.context->appId);
  // Giving one member must not fill its neighbours: `level` is set to 1 while `filePath` stays
  // empty.
  ORVHostCommand debug = parsed(R"({"cmd":"setup","context":{"logconfig":{"level":1}}})");
  ASSERT_TRUE(debug.context && debug.context->logconfig);
  EXPECT_EQ(debug.context->logconfig->level, 1u);
  EXPECT_FALSE(debug.context->logconfig->filePath);

  // Missing and null both mean absent.
  for (const char* line :
       {R"({"cmd":"setup","context":{"appId":null}})", R"({"cmd":"setup","context":{}})"}) {
    ORVHostCommand command = parsed(line);
    ASSERT_TRUE(command.context);
    EXPECT_FALSE(command.context->appId);
    EXPECT_FALSE(command.context->logconfig);
  }
  // A null or missing context leaves the optional empty, in contrast to the empty object above,
  // which gives a present context with nothing in it.
  EXPECT_FALSE(parsed(R"({"cmd":"setup","context":null})").context);
  EXPECT_FALSE(parsed(R"({"cmd":"setup"})").context);
}

// In the first case the input has "theme" before "n" but the expected text has "n" first, because
// nlohmann::json keeps object keys sorted and the text is written from the parsed value. In the
// second the object comes as a string and keeps its text exactly. "not json" passes too, which
// shows that a string is not checked for being JSON.
TEST(ORVHostScriptTest, JsonTextMayBeGivenAsAStringOrAsTheValueItself) {
  struct Case {
    const char* args;  // the member as it stands in the line; nullptr: left out
    std::optional<std::string> text;
  } cases[] = {
      {R"({"theme":"day","n":[1,2]})", std::string(R"({"n":[1,2],"theme":"day"})")},
      {R"("{\"theme\":\"day\"}")", std::string(R"({"theme":"day"})")},
      {R"("not json")", std::string("not json")},
      {"7", std::string("7")},
      {"null", std::nullopt},
      {nullptr, std::nullopt},
  };
  // Each case runs through both places that take JSON text, the "args" of setOption and the
  // "options" field of the options record, so the two cannot drift apart unnoticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args ? c.args : "(left out)");
    // The case text is spliced into the line raw, with its own comma, so a nullptr case leaves the
    // member out altogether while "null" writes a JSON null. Both must give an empty optional.
    std::string member = c.args ? std::string(R"(,"args":)") + c.args : "";
    ORVHostCommand set =
        parsed(R"({"cmd":"setOption","operationId":-5,"optionId":"SET_THEME")" + member + "}");
    EXPECT_EQ(set.kind, Kind::SetOption);
    // The operation id has no lower bound, so a negative one is kept as it is.
    EXPECT_EQ(set.operationId, -5);
    EXPECT_EQ(set.optionId, "SET_THEME");
    EXPECT_EQ(set.args, c.text);

    std::string options = c.args ? std::string(R"(,"options":)") + c.args : "";
    // The extra member goes inside the inner object, hence the two closing braces.
    ORVHostCommand load = parsed(R"({"cmd":"load","options":{"gameId":"g1")" + options + "}}");
    ASSERT_TRUE(load.options);
    EXPECT_EQ(load.options->options, c.text);
  }
}

TEST(ORVHostScriptTest, EachCommandReadsItsMembersAndTheirDefaults) {
  ORVHostCommand load =
      parsed(R"({"cmd":"load","options":{"gameId":"g","roomId":"r","userId":"u","role":null},"view":true})");
  ASSERT_TRUE(load.options);
  EXPECT_EQ(load.options->gameId, "g");
  EXPECT_EQ(load.options->roomId, "r");
  EXPECT_EQ(load.options->userId, "u");
  // `role` is null in the line and `language` is left out; both must read as absent.
  EXPECT_FALSE(load.options->role);
  EXPECT_FALSE(load.options->language);
  EXPECT_TRUE(load.view);
  ORVHostCommand bare = parsed(R"({"cmd":"load","options":null})");
  // A null "options" gives no options record at all, not one with empty fields.
  EXPECT_FALSE(bare.options);
  EXPECT_FALSE(bare.view);

  ORVHostCommand get = parsed(R"({"cmd":"getOption","optionId":"GET_GAME_LIST"})");
  EXPECT_EQ(get.kind, Kind::GetOption);
  EXPECT_EQ(get.operationId, 0);

  ORVHostCommand post = parsed(R"({"cmd":"post","body":{"key":"k","jsonObject":{}}})");
  EXPECT_EQ(post.channel, "orvaneJSBridge_onMessage");
  ASSERT_TRUE(post.body);
  // The comparison is between parsed values, so key order and spacing in the line do not matter.
  EXPECT_EQ(*post.body, nlohmann::json::parse(R"({"key":"k","jsonObject":{}})"));
  ORVHostCommand undefinedBody = parsed(R"({"cmd":"post","name":"other","body":null})");
  EXPECT_EQ(undefinedBody.channel, "other");
  // The channel name is still read when the body is null; only the body is left empty.
  EXPECT_FALSE(undefinedBody.body);

  ORVHostCommand waitFor = parsed(R"({"cmd":"waitFor","event":"onMessage"})");
  EXPECT_EQ(waitFor.event, "onMessage");
  EXPECT_EQ(waitFor.count, 1);
  // The time-out default shows up in `ms`, since waitFor has no time-out field of its own.
  EXPECT_EQ(waitFor.ms, 10000);

  EXPECT_EQ(parsed(R"({"cmd":"reloadGame"})").kind, Kind::ReloadGame);

  ORVHostCommand renew = parsed(R"({"cmd":"renewToken","token":null})");
  EXPECT_EQ(renew.kind, Kind::RenewToken);
  EXPECT_FALSE(renew.token);

  ORVHostCommand resize = parsed(R"({"cmd":"resize","width":320.5,"height":480})");
  // One side is a fraction and the other an integer in the JSON; both must arrive as doubles.
  EXPECT_EQ(resize.width, 320.5);
  EXPECT_EQ(resize.height, 480);

  ORVHostCommand set = parsed(R"({"cmd":"set","record":"options","field":"options","value":{"a":1}})");
  // nlohmann::json built from a C string is a JSON string, not a parsed object. The check thus
  // holds that the options text is stored as text, although the line gave an object.
  EXPECT_EQ(set.value, nlohmann::json(R"({"a":1})"));
  ORVHostCommand token = parsed(R"({"cmd":"set","record":"context","field":"naloToken","value":null})");
  EXPECT_TRUE(token.value.is_null());
  ORVHostCommand lifecycle = parsed(R"({"cmd":"set","record":"context","field":"lifecycle","value":false})");
  EXPECT_EQ(lifecycle.field, "lifecycle");
  // The stored value must be a real JSON false: a null left by a skipped assignment would not
  // compare equal to it.
  EXPECT_EQ(lifecycle.value, false);
}

// A given 0 and a missing "expect" must stay apart: the load case yields an optional holding 0,
// the leaveGame case an empty one. The null case shows that null is not taken as 0.
TEST(ORVHostScriptTest, ExpectTakesTheStatusACommandMustAnswerAndIsAbsentWhenNotGiven) {
  struct Case {
    const char* line;
    std::optional<int64_t> expect;
  } cases[] = {
      {R"({"cmd":"setOption","optionId":"X","expect":-2})", -2},
      {R"({"cmd":"load","expect":0})", 0},
      {R"({"cmd":"reloadGame","expect":-3})", -3},
      {R"({"cmd":"renewToken","token":"t","expect":null})", std::nullopt},
      {R"({"cmd":"leaveGame"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parsed(c.line).expect, c.expect);
  }
}

// Reasons are compared as whole texts, so rewording a message in the parser means changing it here
// as well. The very large operationId is the largest unsigned 64-bit number; it guards the range
// test in readInteger, without which it would be read as -1. The logconfig level case expects the
// field's name in the reason, not "value", which readInteger alone would report.
TEST(ORVHostScriptTest, RefusesLinesItCannotUseAndSaysWhy) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"not json", "the line is not a JSON object"},
      {"[1,2]", "the line is not a JSON object"},
      {R"({"command":"setup"})", "the line has no \"cmd\" string"},
      {R"({"cmd":7})", "the line has no \"cmd\" string"},
      {R"({"cmd":"launch"})", "unknown command \"launch\""},
      {R"({"cmd":"setup","context":"app1"})", "\"context\" must be an object or null"},
      {R"({"cmd":"setup","context":{"appId":5}})", "\"appId\" must be a string or null"},
      {R"({"cmd":"setup","context":{"delegate":"yes"}})", "\"delegate\" must be true or false"},
      {R"({"cmd":"setup","context":{"lifecycle":1}})", "\"lifecycle\" must be true or false"},
      {R"({"cmd":"setup","context":{"logconfig":{"level":-1}}})",
       "\"level\" must be an integer of 0 or more"},
      {R"({"cmd":"setup","context":{"logconfig":{"fileSizeInKB":1.5}}})",
       "\"fileSizeInKB\" must be an integer"},
      {R"({"cmd":"load","options":{"gameId":1}})", "\"gameId\" must be a string or null"},
      {R"({"cmd":"load","view":"yes"})", "\"view\" must be true or false"},
      {R"({"cmd":"setOption","operationId":1})", "\"optionId\" is required"},
      {R"({"cmd":"setOption","operationId":1.5,"optionId":"X"})", "\"operationId\" must be an integer"},
      {R"({"cmd":"getOption","operationId":18446744073709551615,"optionId":"X"})",
       "\"operationId\" must be an integer"},
      {R"({"cmd":"resize","width":10})", "\"width\" and \"height\" must be numbers of 0 or more"},
      {R"({"cmd":"failNextEval"})", "\"error\" is required"},
      {R"({"cmd":"wait","ms":-1})", "\"ms\" must be an integer of 0 or more"},
      {R"({"cmd":"waitFor","event":"onMessage","count":0})", "\"count\" must be an integer of 1 or more"},
      {R"({"cmd":"waitFor"})", "\"event\" is required"},
      {R"({"cmd":"set","record":"engine","field":"devEnv","value":true})",
       "\"record\" must be \"context\", \"options\" or \"logconfig\""},
      {R"({"cmd":"set","record":"context","field":"token","value":"t"})",
       "the context record has no field \"token\""},
      {R"({"cmd":"set","record":"context","field":"delegate","value":1})",
       "the value of context.delegate must be true or false"},
      {R"({"cmd":"set","record":"context","field":"lifecycle","value":null})",
       "the value of context.lifecycle must be true or false"},
      {R"({"cmd":"set","record":"options","field":"roomId","value":3})",
       "the value of options.roomId must be a string or null"},
      {R"({"cmd":"set","record":"logconfig","field":"level","value":"debug"})",
       "the value of logconfig.level must be an integer of 0 or more"},
      {R"({"cmd":"set","record":"logconfig","field":"filePath","value":null})",
       "the value of logconfig.filePath must be a string"},
      {R"({"cmd":"waitFor","event":"onMessage","expect":0})",
       "\"expect\" is for commands that answer a status, not \"waitFor\""},
      {R"({"cmd":"post","expect":0})", "\"expect\" is for commands that answer a status, not \"post\""},
      {R"({"cmd":"leaveGame","expect":"ok"})", "\"expect\" must be an integer"},
      {R"({"cmd":"leaveGame","expect":-1.5})", "\"expect\" must be an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh string for each case keeps the reason of one line from passing as the reason of the
    // next.
    std::string why;
    EXPECT_FALSE(parseHostCommand(c.line, &why));
    // `why` is a std::string, so this compares characters, not pointers.
    EXPECT_EQ(why, c.reason);
  }
}

}  // namespace
