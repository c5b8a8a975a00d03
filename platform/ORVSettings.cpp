// The library's settings: a value set by the host wins over the environment,
// which wins over the built-in default.
#include "orvane/ORVSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "logging/ORVLog.h"
#include "platform/ORVBackendHooks.h"
#include "util/ORVMutex.h"
#include "util/ORVUrl.h"
#include "util/ORVUtf8.h"

namespace {
constexpr const char orvLogClass[] = "ORVSettings";

struct Overrides {
  std::optional<std::string> production;
  std::optional<std::string> test;
  std::optional<int64_t> connectTimeoutMs;
  std::optional<int64_t> requestTimeoutMs;
  std::optional<int64_t> maxResponseBodyBytes;
  std::optional<int64_t> maxHostConnections;
  bool caBundleSet = false;
  std::optional<std::string> caBundle;
  bool userAgentProductSet = false;
  std::optional<std::string> userAgentProduct;
  bool applicationIdentifierSet = false;
  std::optional<std::string> applicationIdentifier;
  std::optional<bool> usesSystemProxy;
  std::optional<bool> plainHttpPages;
  std::optional<std::vector<std::string>> trustedPageOrigins;
  std::optional<bool> reloadsAfterWebProcessEnd;
  std::optional<bool> holdsOptionsUntilReady;
  std::optional<bool> developerTools;
  bool websiteDataFolderSet = false;
  std::optional<std::string> websiteDataFolder;
  std::optional<bool> ephemeralWebsiteData;
  std::optional<int64_t> pageConsoleRate;
  std::optional<int64_t> maxPageMessageBytes;
  std::optional<int64_t> maxPageBytesInFlight;
  std::optional<int64_t> maxPageMessagesInFlight;
};

// What the host set, under its lock.
struct Settings {
  orv::Mutex mutex;
  Overrides overrides ORV_GUARDED_BY(mutex);
};

Settings& sharedSettings() {
  // Allocated once and never deleted, so the settings can still be read while other static objects
  // are being destroyed at exit.
  static auto* settings = new Settings;
  return *settings;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset, so callers never see an empty value from
  // here.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The whole number `text` writes, from 1 to `most`: decimal digits, after
// blanks and a plus sign if any, with nothing after them. None for any other
// text, a number out of that range, and one too large for 64 bits.
std::optional<int64_t> numberInRange(const std::string& text, int64_t most) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < 1 || value > most)
    return std::nullopt;
  return value;
}

// The variables whose refused text was said last, with that text: a setting
// read for every request says so once, and again only when the text changes.
struct RefusedTexts {
  orv::Mutex mutex;
  std::map<std::string, std::string> said ORV_GUARDED_BY(mutex);
};

RefusedTexts& refusedTexts() {
  static auto* texts = new RefusedTexts;
  return *texts;
}

// True the first time `text` of `variable` is refused in a row.
bool firstRefusal(const char* variable, const std::string& text) {
  RefusedTexts& refused = refusedTexts();
  orv::MutexLock lock(&refused.mutex);
  auto [at, added] = refused.said.emplace(variable, text);
  if (added) return true;
  if (at->second == text) return false;
  at->second = text;
  return true;
}

// The number the environment variable gives, from 1 to `most`, else `fallback`;
// a value that is there and refused is said once, at WARN.
int64_t environmentNumber(const char* variable, int64_t fallback, int64_t most) {
  std::optional<std::string> text = environment(variable);
  if (!text) return fallback;
  if (std::optional<int64_t> value = numberInRange(*text, most)) return *value;
  if (firstRefusal(variable, *text)) {
    ORV_LOG_FUNC(ORVLogLevelWarn, "environment",
                 std::string(variable) + "=" + *text + " is refused: not a whole number from 1 to " +
                     std::to_string(most) + "; the default " + std::to_string(fallback) + " is used");
  }
  return fallback;
}

// The rule every address the engine talks to or shows keeps: https, or plain
// http on this machine (or anywhere, when `plainHttpAnywhere`).
bool isHttpsOrLoopbackHttp(const ORVUrl& url, bool plainHttpAnywhere = false) {
  return url.scheme == "https" ||
         (url.scheme == "http" && (plainHttpAnywhere || orv::isLoopbackHost(url.host)));
}

// An origin alone: no user part, query or fragment, and no path but "/".
bool isOriginAlone(const std::string& text, const ORVUrl& url) {
  return url.path == "/" && !url.query && !url.user && text.find('#') == std::string::npos;
}

// The origin that `entry` names when it is an origin alone, in the form originOf() writes.
std::optional<std::string> trustedOriginEntry(const std::string& entry) {
  if (entry.empty() || !ORVSettings::isAcceptablePageAddress(entry)) return std::nullopt;
  std::optional<ORVUrl> url = ORVUrl::parse(entry);
  if (!url || !isOriginAlone(entry, *url)) return std::nullopt;
  return url->origin();
}

// A switch of the environment: on for "1", "true" or "yes".
bool environmentSwitch(const char* name) {
  auto env = environment(name);
  // The comparison is exact, so "TRUE" and "on" leave the switch off. An unset variable equals
  // none of the three.
  return env == "1" || env == "true" || env == "yes";
}

// The switch the host set, else the environment's.
bool switchSetting(std::optional<bool> Overrides::*member, const char* variable) {
  Settings& settings = sharedSettings();
  {
    // The lock ends with this block; the environment is read without it.
    orv::MutexLock lock(&settings.mutex);
    // The condition tests whether the host set a value, not what it is: a stored false is returned
    // as false and hides a "1" in the environment.
    if (std::optional<bool> set = settings.overrides.*member) return *set;
  }
  return environmentSwitch(variable);
}

// Once set, a switch stays overridden until reset(); no value passed here returns it to the
// environment.
void setSwitch(std::optional<bool> Overrides::*member, bool value) {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.*member = value;
}

// A number setting: the host's value, else the environment's, else `fallback`.
int64_t numberSetting(std::optional<int64_t> Overrides::*field, const char* variable, int64_t fallback,
                      int64_t most) {
  {
    Settings& settings = sharedSettings();
    orv::MutexLock lock(&settings.mutex);
    if (settings.overrides.*field) return *(settings.overrides.*field);
  }
  return environmentNumber(variable, fallback, most);
}

// Keeps `value` when it is from 1 to `most`; false, changing nothing, otherwise.
bool setNumberSetting(std::optional<int64_t> Overrides::*field, int64_t value, int64_t most) {
  if (value < 1 || value > most) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.*field = value;
  return true;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string endpointSetting(const std::optional<std::string>& set, const char* variable,
                            const char* fallback) {
  if (set) return *set;
  if (auto env = environment(variable); env && ORVSettings::isAcceptableEndpoint(*env)) return *env;
  return fallback;
}

}  // namespace

bool ORVSettings::isAcceptableEndpoint(const std::string& endpoint) {
  std::optional<ORVUrl> url = ORVUrl::parse(endpoint);
  // An origin only, without even a last "/": the operations' paths are appended to it.
  return url && !url->host.empty() && isOriginAlone(endpoint, *url) && endpoint.back() != '/' &&
         isHttpsOrLoopbackHttp(*url);
}

bool ORVSettings::allowsPlainHttpPages() {
  return switchSetting(&Overrides::plainHttpPages, "ORVANE_ALLOW_HTTP_PAGES");
}

void ORVSettings::setAllowsPlainHttpPages(bool allowed) { setSwitch(&Overrides::plainHttpPages, allowed); }

bool ORVSettings::isAcceptablePageAddress(const std::string& url) {
  // Read exactly as given: no scheme guessed, nothing around it trimmed. The
  // host is the one after any user part: "http://127.0.0.1@elsewhere/" is elsewhere.
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  return parsed && !parsed->host.empty() && isHttpsOrLoopbackHttp(*parsed, allowsPlainHttpPages());
}

std::optional<std::string> ORVSettings::originOf(const std::string& url) {
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

// The host's list was judged when it was set and is returned as it stands. The environment's list
// is judged again on each call, so a plain http entry comes and goes with the switch for such
// pages.
std::vector<std::string> ORVSettings::trustedPageOrigins() {
  std::optional<std::vector<std::string>> set;
  {
    Settings& settings = sharedSettings();
    orv::MutexLock lock(&settings.mutex);
    // Copied so that the lock is released before the entries below are checked; checking them
    // under it would lock the same mutex twice on one thread.
    set = settings.overrides.trustedPageOrigins;
  }
  if (set) return *set;
  std::vector<std::string> origins;
  std::string text = environment("ORVANE_TRUSTED_PAGE_ORIGINS").value_or("");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(", \t\n", at);
    // Without this the last entry would set `at` to npos + 1, which wraps to 0, and the loop would
    // start over.
    if (end == std::string::npos) end = text.size();
    if (std::optional<std::string> origin = trustedOriginEntry(text.substr(at, end - at)))
      origins.push_back(std::move(*origin));
    // For "a, b" the pieces are "a", then an empty one between the comma and the space, which is
    // dropped, then "b".
    at = end + 1;
  }
  return origins;
}

// All or nothing: the list is built aside, and the first bad entry returns before anything is
// stored. The mutex is taken only after the loop because each entry's check takes it as well.
bool ORVSettings::setTrustedPageOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> normalized;
  for (const std::string& entry : origins) {
    std::optional<std::string> origin = trustedOriginEntry(entry);
    if (!origin) return false;
    normalized.push_back(std::move(*origin));
  }
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.trustedPageOrigins = std::move(normalized);
  return true;
}

std::string ORVSettings::productionEndpoint() {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  return endpointSetting(settings.overrides.production, "ORVANE_PROD_ENDPOINT", kDefaultProductionEndpoint);
}

bool ORVSettings::setProductionEndpoint(const std::string& endpoint) {
  if (!isAcceptableEndpoint(endpoint)) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  // Stored exactly as given, with no change of letter case, unlike the trusted origins.
  settings.overrides.production = endpoint;
  return true;
}

std::string ORVSettings::testEndpoint() {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  return endpointSetting(settings.overrides.test, "ORVANE_TEST_ENDPOINT", kDefaultTestEndpoint);
}

bool ORVSettings::setTestEndpoint(const std::string& endpoint) {
  if (!isAcceptableEndpoint(endpoint)) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.test = endpoint;
  return true;
}

int64_t ORVSettings::connectTimeoutMs() {
  return numberSetting(&Overrides::connectTimeoutMs, "ORVANE_CONNECT_TIMEOUT_MS", kDefaultConnectTimeoutMs,
                       kMostTimeoutMs);
}

bool ORVSettings::setConnectTimeoutMs(int64_t ms) {
  return setNumberSetting(&Overrides::connectTimeoutMs, ms, kMostTimeoutMs);
}

int64_t ORVSettings::requestTimeoutMs() {
  return numberSetting(&Overrides::requestTimeoutMs, "ORVANE_REQUEST_TIMEOUT_MS", kDefaultRequestTimeoutMs,
                       kMostTimeoutMs);
}

bool ORVSettings::setRequestTimeoutMs(int64_t ms) {
  return setNumberSetting(&Overrides::requestTimeoutMs, ms, kMostTimeoutMs);
}

int64_t ORVSettings::maxHostConnections() {
  return numberSetting(&Overrides::maxHostConnections, "ORVANE_MAX_HOST_CONNECTIONS",
                       kDefaultMaxHostConnections, kMostHostConnections);
}

bool ORVSettings::setMaxHostConnections(int64_t connections) {
  return setNumberSetting(&Overrides::maxHostConnections, connections, kMostHostConnections);
}

int64_t ORVSettings::maxResponseBodyBytes() {
  return numberSetting(&Overrides::maxResponseBodyBytes, "ORVANE_MAX_RESPONSE_BYTES",
                       kDefaultMaxResponseBodyBytes, kMostBytes);
}

bool ORVSettings::setMaxResponseBodyBytes(int64_t bytes) {
  return setNumberSetting(&Overrides::maxResponseBodyBytes, bytes, kMostBytes);
}

std::optional<std::string> ORVSettings::caBundlePath() {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  // The flag decides, not the optional, so an explicit "none" is returned as such.
  if (settings.overrides.caBundleSet) return settings.overrides.caBundle;
  return environment("ORVANE_CA_BUNDLE");
}

// The path is stored unchecked; whether a file is there is not looked at.
void ORVSettings::setCaBundlePath(std::optional<std::string> path) {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.caBundleSet = true;
  settings.overrides.caBundle = std::move(path);
}

namespace {
// A product token that goes into a header as it stands: printable ASCII, bounded.
bool isProductToken(const std::string& text) {
  return !text.empty() && text.size() <= 256 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}
}  // namespace

std::optional<std::string> ORVSettings::userAgentProduct() {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  if (settings.overrides.userAgentProductSet) return settings.overrides.userAgentProduct;
  std::optional<std::string> product = environment("ORVANE_USER_AGENT_PRODUCT");
  if (product && !isProductToken(*product)) return std::nullopt;  // unusable: as if not set
  return product;
}

bool ORVSettings::setUserAgentProduct(std::optional<std::string> product) {
  if (product && !isProductToken(*product)) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.userAgentProductSet = true;
  settings.overrides.userAgentProduct = std::move(product);
  return true;
}

namespace {
// An identifier the keychain can take as its service: bounded UTF-8 without
// control characters, so that it reads plainly in a log line and a store.
bool isApplicationIdentifier(const std::string& text) {
  return text.size() <= 255 && orv::isUtf8(text) &&
         std::none_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; });
}
}  // namespace

std::optional<std::string> ORVSettings::applicationIdentifier() {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  if (settings.overrides.applicationIdentifierSet) return settings.overrides.applicationIdentifier;
  std::optional<std::string> identifier = environment("ORVANE_APPLICATION_ID");
  if (identifier && !isApplicationIdentifier(*identifier)) return std::nullopt;  // unusable: as if not set
  return identifier;
}

bool ORVSettings::setApplicationIdentifier(std::optional<std::string> identifier) {
  if (identifier && !isApplicationIdentifier(*identifier)) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.applicationIdentifierSet = true;
  settings.overrides.applicationIdentifier = std::move(identifier);
  return true;
}

// Does not go through switchSetting(), which takes an unset variable as off. Here only "0",
// "false" and "no" turn it off, so "off" or "NO" leaves it on.
bool ORVSettings::usesSystemProxy() {
  {
    Settings& settings = sharedSettings();
    orv::MutexLock lock(&settings.mutex);
    if (std::optional<bool> set = settings.overrides.usesSystemProxy) return *set;
  }
  // On unless the environment turns it off.
  auto env = environment("ORVANE_USE_SYSTEM_PROXY");
  return !(env == "0" || env == "false" || env == "no");
}
void ORVSettings::setUsesSystemProxy(bool uses) { setSwitch(&Overrides::usesSystemProxy, uses); }

bool ORVSettings::reloadsAfterWebProcessEnd() {
  return switchSetting(&Overrides::reloadsAfterWebProcessEnd, "ORVANE_RELOAD_AFTER_WEB_PROCESS_END");
}
void ORVSettings::setReloadsAfterWebProcessEnd(bool reloads) {
  setSwitch(&Overrides::reloadsAfterWebProcessEnd, reloads);
}

bool ORVSettings::holdsOptionsUntilReady() {
  return switchSetting(&Overrides::holdsOptionsUntilReady, "ORVANE_HOLD_OPTIONS_UNTIL_READY");
}
void ORVSettings::setHoldsOptionsUntilReady(bool holds) {
  setSwitch(&Overrides::holdsOptionsUntilReady, holds);
}

bool ORVSettings::developerTools() { return switchSetting(&Overrides::developerTools, "ORVANE_DEVTOOLS"); }
void ORVSettings::setDeveloperTools(bool enabled) { setSwitch(&Overrides::developerTools, enabled); }

std::optional<std::string> ORVSettings::websiteDataFolder() {
  {
    Settings& settings = sharedSettings();
    orv::MutexLock lock(&settings.mutex);
    if (settings.overrides.websiteDataFolderSet) return settings.overrides.websiteDataFolder;
  }
  std::optional<std::string> env = environment("ORVANE_WEBSITE_DATA_DIR");
  // A relative path is treated as no folder, rather than being resolved against the current
  // directory.
  if (env && !isAbsolutePath(*env)) return std::nullopt;
  return env;
}
// Passing no folder is accepted and still marks the setting as set, which hides the environment's
// folder.
bool ORVSettings::setWebsiteDataFolder(std::optional<std::string> folder) {
  if (folder && !isAbsolutePath(*folder)) return false;
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.overrides.websiteDataFolderSet = true;
  settings.overrides.websiteDataFolder = std::move(folder);
  return true;
}

bool ORVSettings::ephemeralWebsiteData() {
  return switchSetting(&Overrides::ephemeralWebsiteData, "ORVANE_EPHEMERAL_WEBSITE_DATA");
}
void ORVSettings::setEphemeralWebsiteData(bool ephemeral) {
  setSwitch(&Overrides::ephemeralWebsiteData, ephemeral);
}

int64_t ORVSettings::pageConsoleRate() {
  return numberSetting(&Overrides::pageConsoleRate, "ORVANE_PAGE_CONSOLE_RATE", kDefaultPageConsoleRate,
                       kMostPageConsoleRate);
}
bool ORVSettings::setPageConsoleRate(int64_t entriesPerSecond) {
  return setNumberSetting(&Overrides::pageConsoleRate, entriesPerSecond, kMostPageConsoleRate);
}

int64_t ORVSettings::maxPageMessageBytes() {
  return numberSetting(&Overrides::maxPageMessageBytes, "ORVANE_MAX_PAGE_MESSAGE_BYTES",
                       kDefaultMaxPageMessageBytes, kMostBytes);
}
bool ORVSettings::setMaxPageMessageBytes(int64_t bytes) {
  return setNumberSetting(&Overrides::maxPageMessageBytes, bytes, kMostBytes);
}

int64_t ORVSettings::maxPageBytesInFlight() {
  return numberSetting(&Overrides::maxPageBytesInFlight, "ORVANE_MAX_PAGE_BYTES_IN_FLIGHT",
                       kDefaultMaxPageBytesInFlight, kMostBytes);
}
bool ORVSettings::setMaxPageBytesInFlight(int64_t bytes) {
  return setNumberSetting(&Overrides::maxPageBytesInFlight, bytes, kMostBytes);
}

int64_t ORVSettings::maxPageMessagesInFlight() {
  return numberSetting(&Overrides::maxPageMessagesInFlight, "ORVANE_MAX_PAGE_MESSAGES_IN_FLIGHT",
                       kDefaultMaxPageMessagesInFlight, kMostPageMessagesInFlight);
}
bool ORVSettings::setMaxPageMessagesInFlight(int64_t messages) {
  return setNumberSetting(&Overrides::maxPageMessagesInFlight, messages, kMostPageMessagesInFlight);
}

// The backends' resets, run after the core's own (ORVBackendHooks.h).
static std::vector<std::function<void()>>& backendResets() {
  // Has no lock of its own: both users hold the settings mutex while they touch it.
  static auto* resets = new std::vector<std::function<void()>>;
  return *resets;
}

// There is no way to take a callback back, and one added twice runs twice, so whatever it captures
// must stay valid for as long as reset() may be called.
void orv::addSettingsReset(std::function<void()> reset) {
  Settings& settings = sharedSettings();
  orv::MutexLock lock(&settings.mutex);
  backendResets().push_back(std::move(reset));
}

void ORVSettings::reset() {
  std::vector<std::function<void()>> resets;
  {
    Settings& settings = sharedSettings();
    orv::MutexLock lock(&settings.mutex);
    settings.overrides = Overrides{};
    resets = backendResets();
  }
  {
    // A refused text read again after a reset is said again.
    RefusedTexts& refused = refusedTexts();
    orv::MutexLock lock(&refused.mutex);
    refused.said.clear();
  }
  for (const auto& backendReset : resets) backendReset();
}
