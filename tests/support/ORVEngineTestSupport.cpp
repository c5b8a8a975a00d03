// Reading a sent request's query back: its items, names and values decoded.
#include "tests/support/ORVEngineTestSupport.h"

#include "util/ORVUrl.h"

// Splits the query at '&', then at the first '=', and decodes only after that, so an encoded
// separator stays inside its value. An unparsable URL fails the test and gives an empty map; a
// repeated name keeps its last value.
std::map<std::string, std::string> ORVEngineTestBase::queryOf(const std::string& url) {
  std::map<std::string, std::string> items;
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  if (!parsed) {
    ADD_FAILURE() << "not a URL: " << url;
    return items;
  }
  if (!parsed->query || parsed->query->empty()) return items;
  const std::string& query = *parsed->query;
  // The <= lets a trailing '&' yield one empty item, which fails the expectation below.
  for (size_t start = 0; start <= query.size();) {
    size_t amp = query.find('&', start);
    std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = item.find('=');
    EXPECT_NE(eq, std::string::npos) << "an item without a value: " << item;
    if (eq != std::string::npos) {
      items[orv::percentDecode(item.substr(0, eq))] = orv::percentDecode(item.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return items;
}
