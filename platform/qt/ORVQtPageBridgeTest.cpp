// The Qt bridge's text as it crosses the web channel, spelled back on the
// host's side: quotes, backslashes and U+007F, and marks no bridge writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <string>

#include "platform/qt/ORVQtPageBridge.h"

namespace {

TEST(ORVQtPageBridgeTest, TheCrossingTextIsSpelledBack) {
  struct Case {
    const char* name;
    std::string crossed;
    std::string text;
  } cases[] = {
      {"no mark", "p1:a5:\"abc\"", "p1:a5:\"abc\""},
      {"empty", "", ""},
      {"each mark",
       "\x7fq\x7f"
       "b\x7f"
       "d",
       "\"\\\x7f"},
      {"marks among text", "p1:a7:\x7fqa\x7fq\x7fqb\x7fq", "p1:a7:\"a\"\"b\""},
      {"a mark spelled as text",
       "\x7f"
       "d"
       "q",
       "\x7f"
       "q"},
      {"characters beyond ASCII around marks", "\xc3\xa9\x7fq\xf0\x9f\x98\x80", "\xc3\xa9\"\xf0\x9f\x98\x80"},
      // What no bridge writes ends the text at the mark.
      {"a mark at the end", "abc\x7f", "abc"},
      {"a mark with another letter", "ab\x7fxcd", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray utf8(c.crossed.data(), static_cast<qsizetype>(c.crossed.size()));
    EXPECT_EQ(std::string(ORVQtPageBridge::respell(utf8)), c.text);
  }
}

TEST(ORVQtPageBridgeTest, UnitsAreCountedAsTheySpellBack) {
  EXPECT_EQ(ORVQtPageBridge::spelledUnits(u"abc"), 3);
  EXPECT_EQ(ORVQtPageBridge::spelledUnits(u"\x7fq\x7f"
                                          "b\x7f"
                                          "d\u00e9"),
            4);
  EXPECT_EQ(ORVQtPageBridge::spelledUnits(u""), 0);
}

}  // namespace
