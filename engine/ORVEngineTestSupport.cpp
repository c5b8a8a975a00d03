// Reading a sent request's query back, with GLib's URI parser.
#include "engine/ORVEngineTestSupport.h"

#include <glib.h>

// Turns a URL's query into a map of decoded names and values, so tests compare parameters whatever
// their order; a URL without a query gives an empty map.
std::map<std::string, std::string> ORVEngineTestBase::queryOf(const std::string& url) {
  std::map<std::string, std::string> items;
  gchar* query = nullptr;
  // Keeping the query percent-encoded lets the later parse cut at "&" before it decodes:
  // title=a%26b%3Dc gives "a&b=c" and stays one item.
  if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &query, nullptr, nullptr)) {
    ADD_FAILURE() << "not a URL: " << url;
    return items;
  }
  if (query) {
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    EXPECT_NE(params, nullptr) << query;
    if (params) {
      GHashTableIter iter;
      gpointer key, value;
      g_hash_table_iter_init(&iter, params);
      while (g_hash_table_iter_next(&iter, &key, &value)) {
        items[static_cast<const char*>(key)] = static_cast<const char*>(value);
      }
      g_hash_table_unref(params);
    }
    g_free(query);
  }
  return items;
}
