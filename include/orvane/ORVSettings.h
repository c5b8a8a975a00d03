// ORVSettings: the few settings of the library, with their defaults.
//
// Each value comes from, in this order: the last call of its setter, the
// environment variable named beside it, the built-in default. Every operation
// may be called from any thread; a change applies to every request built after it.
//
// A number setting takes a whole number from 1 to the most stated beside it.
// Its setter refuses any other value (answering false and keeping the current
// one). Its environment variable is read as decimal digits, after blanks and
// a plus sign if any, with nothing after them; any other text, a number out of
// range and one too large for 64 bits are ignored for the default, with one
// WARN line per variable and text however often the setting is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVSettings {
 public:
  // The game service's production and test endpoints: absolute origins (scheme
  // and host, optional port, no path), ORVANE_PROD_ENDPOINT and
  // ORVANE_TEST_ENDPOINT. An endpoint must be https://, or http:// on a
  // loopback host (127.0.0.0/8, ::1, localhost); the setters refuse any other
  // value (answering false and keeping the current one), and an environment
  // value that does not qualify is ignored.
  static std::string productionEndpoint();
  static bool setProductionEndpoint(const std::string& endpoint);
  static std::string testEndpoint();
  static bool setTestEndpoint(const std::string& endpoint);
  static constexpr const char* kDefaultProductionEndpoint = "https://game-service.orvane.example";
  static constexpr const char* kDefaultTestEndpoint = "https://game-service-test.orvane.example";

  // True when `endpoint` qualifies as an endpoint (see above).
  static bool isAcceptableEndpoint(const std::string& endpoint);

  // The game page a join names is shown only from an https:// address, or an
  // http:// one on a loopback host, so that nobody on the path can put script
  // into the page that speaks to the host. A development service that serves
  // its pages over plain http elsewhere needs this allowed
  // (ORVANE_ALLOW_HTTP_PAGES=1); off by default.
  static bool allowsPlainHttpPages();
  static void setAllowsPlainHttpPages(bool allowed);
  // True when `url` is a page address the game view may show (see above).
  static bool isAcceptablePageAddress(const std::string& url);

  // The origin of a web address: "scheme://host", with ":port" when it is
  // not the scheme's default, scheme and host in lower case; none for an
  // address that is not http or https or does not parse.
  static std::optional<std::string> originOf(const std::string& url);

  // Only the game page speaks for the game: page messages are taken from the
  // game view's top frame, and the host's options are handed to it, only
  // while it shows the origin of the page the join named, and the view does
  // not go to another origin. These origins are trusted besides, for a
  // service that moves its games between hosts of its own
  // (ORVANE_TRUSTED_PAGE_ORIGINS, separated by commas or blanks; none by
  // default). Each must be an origin alone ("https://cdn.example", a last "/"
  // allowed) that the game view may show (isAcceptablePageAddress); the
  // setter refuses a list holding any other entry (answering false and
  // keeping the current list), and such an entry of the environment is ignored.
  static std::vector<std::string> trustedPageOrigins();
  static bool setTrustedPageOrigins(const std::vector<std::string>& origins);

  // HTTP client: connection time-out (ORVANE_CONNECT_TIMEOUT_MS, default
  // 10000) and total time-out of one request (ORVANE_REQUEST_TIMEOUT_MS,
  // default 30000), in milliseconds; each at most a day (kMostTimeoutMs).
  static constexpr int64_t kDefaultConnectTimeoutMs = 10000;
  static constexpr int64_t kDefaultRequestTimeoutMs = 30000;
  static constexpr int64_t kMostTimeoutMs = 24 * 60 * 60 * 1000;
  static int64_t connectTimeoutMs();
  static bool setConnectTimeoutMs(int64_t ms);
  static int64_t requestTimeoutMs();
  static bool setRequestTimeoutMs(int64_t ms);

  // How many connections the HTTP client opens at once to one host
  // (ORVANE_MAX_HOST_CONNECTIONS, default 16); further requests wait inside
  // the client for a connection to come free, and their time-out counts from
  // when they were sent. Over HTTP/2 many requests share one connection. At
  // most twice as many connections are open at once in all (both endpoints).
  // At most 1024 (kMostHostConnections).
  static int64_t maxHostConnections();
  static bool setMaxHostConnections(int64_t connections);
  static constexpr int64_t kDefaultMaxHostConnections = 16;
  static constexpr int64_t kMostHostConnections = 1024;

  // The largest answer body the HTTP client accepts, in bytes
  // (ORVANE_MAX_RESPONSE_BYTES, default 64 MiB); a longer answer ends its
  // request with a transport error instead of filling memory. At most 1 GiB
  // (kMostBytes, the most of every byte limit here).
  static int64_t maxResponseBodyBytes();
  static bool setMaxResponseBodyBytes(int64_t bytes);
  static constexpr int64_t kDefaultMaxResponseBodyBytes = int64_t{64} << 20;
  static constexpr int64_t kMostBytes = int64_t{1} << 30;

  // A file of CA certificates that TLS peers are verified against in place of
  // the system's store (ORVANE_CA_BUNDLE); none by default.
  static std::optional<std::string> caBundlePath();
  static void setCaBundlePath(std::optional<std::string> path);

  // The host's own product token ("MyHost/2.1"), put before the engine's in
  // the User-Agent of every service request: "MyHost/2.1
  // OrvaneGameEngineKit/1.0.0 (Linux; GTK 3)". None by default
  // (ORVANE_USER_AGENT_PRODUCT). A token of more than 256 characters, or with
  // a character outside printable ASCII, is refused (false, nothing changes).
  static std::optional<std::string> userAgentProduct();
  static bool setUserAgentProduct(std::optional<std::string> product);

  // The application's identifier, under which the keychain keeps this
  // host's items (its install identifier among them): "com.example.MyHost"
  // (ORVANE_APPLICATION_ID). None by default: the platform's own is used,
  // on the Linux desktop the GApplication's id, else the program's name.
  // Set it before the engine's set-up: the keychain's service is fixed at
  // its first use. UTF-8 text of at most 255 bytes without control
  // characters, or "" for the service an application without an identifier
  // shares with every other such application; the setter refuses anything
  // else (false, nothing changes), and such an environment value is ignored.
  static std::optional<std::string> applicationIdentifier();
  static bool setApplicationIdentifier(std::optional<std::string> identifier);

  // Whether the HTTP client goes through the user's proxy, named by the
  // standard variables as curl-based tools read them (https_proxy or
  // HTTPS_PROXY, http_proxy, all_proxy or ALL_PROXY, no_proxy or NO_PROXY);
  // ORVANE_USE_SYSTEM_PROXY=0 turns it off, on by default, so that a host
  // behind a proxy reaches the service as the user's other programs do. A
  // loopback address never goes through a proxy, whatever no_proxy says.
  // Through a proxy every request travels in a tunnel (CONNECT, or a SOCKS
  // proxy's own): an https request, its token included, stays inside TLS end
  // to end, and an https proxy's own certificate is verified like the service's.
  static bool usesSystemProxy();
  static void setUsesSystemProxy(bool uses);

  // --- The game's life (ORVGameLifecycle.h); each off or none by default.
  // After the game page's web process ends, load the same page again, once
  // per load (ORVANE_RELOAD_AFTER_WEB_PROCESS_END=1).
  static bool reloadsAfterWebProcessEnd();
  static void setReloadsAfterWebProcessEnd(bool reloads);
  // Hold the custom options set before the game page is ready (its bridge
  // script said so, or it finished loading), in order, and hand them to the
  // page once it is; a new load, leaveGame(), a reload or the end of the web
  // process drops them, each with a log line (ORVANE_HOLD_OPTIONS_UNTIL_READY=1).
  // Off, an option set before the page is ready is evaluated at once.
  static bool holdsOptionsUntilReady();
  static void setHoldsOptionsUntilReady(bool holds);
  // The web engine's developer tools (WebKit's inspector) for the game's web
  // views made from now on (ORVANE_DEVTOOLS=1).
  static bool developerTools();
  static void setDeveloperTools(bool enabled);
  // Where the game's web views made from now on keep their website data
  // (cache, local storage, cookies): a folder of the host's
  // (ORVANE_WEBSITE_DATA_DIR; none: the web engine's default, on the Linux
  // desktop $XDG_DATA_HOME/<program>/ and $XDG_CACHE_HOME/<program>/), or
  // nowhere but memory, for a session that leaves nothing behind
  // (ORVANE_EPHEMERAL_WEBSITE_DATA=1; wins over the folder). The folder must
  // be an absolute path; the setter refuses another (answering false).
  static std::optional<std::string> websiteDataFolder();
  static bool setWebsiteDataFolder(std::optional<std::string> folder);
  static bool ephemeralWebsiteData();
  static void setEphemeralWebsiteData(bool ephemeral);
  // How many console lines and uncaught errors of the page reach the log and
  // the lifecycle delegate in one second (ORVANE_PAGE_CONSOLE_RATE, default
  // 50, at most 100000); the rest are counted and dropped. Entries the
  // engine refuses count against the same rate, and each entry's texts are
  // cut to 2,000 characters on the host's side too.
  static int64_t pageConsoleRate();
  static bool setPageConsoleRate(int64_t entriesPerSecond);
  static constexpr int64_t kDefaultPageConsoleRate = 50;
  static constexpr int64_t kMostPageConsoleRate = 100000;

  // --- What a game page may send towards the host. A page that floods the
  // bridge or posts a huge value must not stall the host's main thread or
  // fill its memory; both web engines enforce these in the page, before a
  // message crosses to the host.
  // The largest message a page may post, in bytes of its text as it crosses
  // (ORVANE_MAX_PAGE_MESSAGE_BYTES, default 4 MiB); a larger one is refused
  // with an ERROR line naming its size. At most 1 GiB (kMostBytes). Handling
  // one message of the limit takes the host's main thread about 120 ms on Qt
  // (docs/benchmarks.md): it cannot be cut into slices.
  static int64_t maxPageMessageBytes();
  static bool setMaxPageMessageBytes(int64_t bytes);
  static constexpr int64_t kDefaultMaxPageMessageBytes = int64_t{4} << 20;
  // How much a page may have posted that the host has not yet handled: bytes
  // (ORVANE_MAX_PAGE_BYTES_IN_FLIGHT, default 16 MiB, counted in UTF-16
  // units of the messages' text) and messages
  // (ORVANE_MAX_PAGE_MESSAGES_IN_FLIGHT, default 4096). Posts beyond either
  // are dropped and counted; the count is reported at ERROR at most once a
  // second. Delivered messages keep their order. At most 1 GiB (kMostBytes)
  // and 1,000,000 messages (kMostPageMessagesInFlight).
  static int64_t maxPageBytesInFlight();
  static bool setMaxPageBytesInFlight(int64_t bytes);
  static constexpr int64_t kDefaultMaxPageBytesInFlight = int64_t{16} << 20;
  static int64_t maxPageMessagesInFlight();
  static bool setMaxPageMessagesInFlight(int64_t messages);
  static constexpr int64_t kDefaultMaxPageMessagesInFlight = 4096;
  static constexpr int64_t kMostPageMessagesInFlight = 1000000;

  // Returns every setting to its environment value or default, a backend's
  // own (ORVLinuxSettings) too.
  static void reset();
};
