// The shared library's dynamic symbol table and SONAME, read with the
// binutils a host's linker sees them through: only the public interface is
// exported (ORV... and OrvaneGameEngine... names with the typeinfo, vtables and
// thunks of their classes), nothing of the third-party libraries or of our
// internal namespaces, and the SONAME follows the major version. The in-memory
// backend is not in it: it comes in an archive of its own. The Qt and GTK 4
// products, each a shared library of its own, keep to the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  result.status = pclose(pipe);
  return result;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The demangled names of the symbols that `nm` lists with `flags` in `file`,
// one per line of "address type name" (the name may hold spaces).
std::vector<std::string> symbolNames(const std::string& flags, const std::string& file) {
  CommandResult listing = run(quoted(ORVANE_NM) + " " + flags + " -C " + quoted(file));
  EXPECT_EQ(listing.status, 0) << listing.output;
  std::vector<std::string> names;
  std::istringstream lines(listing.output);
  std::string line;
  while (std::getline(lines, line)) {
    // "0000000000012345 T name": the name begins after the second space.
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second != std::string::npos) names.push_back(line.substr(second + 1));
  }
  return names;
}

std::vector<std::string> exportedNames(const std::string& file) {
  return symbolNames("-D --defined-only", file);
}

bool contains(const std::vector<std::string>& names, const std::string& prefix) {
  for (const auto& name : names) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The name a symbol belongs to: the symbol without the prefix that the C++
// ABI puts before the class a typeinfo, vtable or thunk serves.
std::string owner(std::string name) {
  static const char* const kAbiPrefixes[] = {
      "typeinfo name for ", "typeinfo for ",         "construction vtable for ", "vtable for ",
      "VTT for ",           "non-virtual thunk to ", "virtual thunk to ",        "guard variable for "};
  for (const char* prefix : kAbiPrefixes) {
    if (name.rfind(prefix, 0) == 0) return name.substr(std::string(prefix).size());
  }
  return name;
}

// One product's shared library: where it is, its name, the entry points of
// its backend, and internals of its own that it must hold but not export.
struct Product {
  const char* name;
  std::string path;
  std::string baseName;  // libNAME.so
  std::vector<std::string> backendEntryPoints;
  std::vector<std::string> internals;
  // The toolkit libraries it stands on, and those it must never load beside
  // them (two GTKs cannot live in one process).
  std::vector<std::string> toolkitNeeded;
  std::vector<std::string> toolkitAbsent;
};

std::vector<Product> products() {
  std::vector<Product> all = {
      {"Gtk",
       ORVANE_SHARED_LIBRARY,
       "libOrvaneGameEngineKit.so",
       {"ORVGtk::createContainerView()", "ORVGtk::containerViewWithLayout(_GtkWidget*)"},
       {"orv::format", "ORVCurlHttpClient::", "ORVLinuxPlatform::"},
       {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0"},
       {"libgtk-4.so.1", "libwebkitgtk-6.0.so.4"}},
  };
#ifdef ORVANE_QT_SHARED_LIBRARY
  all.push_back({"Qt",
                 ORVANE_QT_SHARED_LIBRARY,
                 "libOrvaneGameEngineKitQt.so",
                 {"ORVQt::createContainerView()", "ORVQt::containerViewWithWidget(QWidget*)",
                  "ORVQt::widgetOf(", "ORVQt::createPlatform()"},
                 {"orv::format", "ORVQtMainQueue::"},
                 {},
                 {"libgtk-3.so.0", "libgtk-4.so.1"}});
#endif
#ifdef ORVANE_GTK4_SHARED_LIBRARY
  all.push_back({"Gtk4",
                 ORVANE_GTK4_SHARED_LIBRARY,
                 "libOrvaneGameEngineKitGtk4.so",
                 {"ORVGtk4::createContainerView()", "ORVGtk4::widgetOf("},
                 {"orv::format", "ORVCurlHttpClient::", "ORVGtk4Platform::", "ORVGlibMainQueue::"},
                 {"libgtk-4.so.1", "libwebkitgtk-6.0.so.4"},
                 {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0"}});
#endif
  return all;
}

class ORVSharedLibrarySymbolsTest : public ::testing::TestWithParam<Product> {};

TEST_P(ORVSharedLibrarySymbolsTest, ExportsTheEntryPointsAHostNeeds) {
  const std::vector<std::string> names = exportedNames(GetParam().path);
  std::vector<std::string> needed = {
      "OrvaneGameEngine::sharedInstance()",
      "OrvaneGameEngine::loadGameWithOptions(",
      "OrvaneGameEngine::getVersion",
      "OrvaneGameEngineKitVersionNumber",
      "OrvaneGameEngineKitVersionString",
      "ORVGameContext::setNaloToken(",
      "ORVGameOptions::setGameId(",
      "ORVGameEngineEventProtocol::~ORVGameEngineEventProtocol()",
      "typeinfo for ORVGameEngineEventProtocol",
      "ORVLogConfig::ORVLogConfig(",
      "ORVLogger::sharedLogger()",
      "ORVSettings::setTestEndpoint(",
      "ORVPlatform::setCurrent(",
      "vtable for ORVPlatform",
  };
  needed.insert(needed.end(), GetParam().backendEntryPoints.begin(), GetParam().backendEntryPoints.end());
  for (const std::string& entry : needed) {
    EXPECT_TRUE(contains(names, entry)) << "not exported: " << entry;
  }
}

TEST_P(ORVSharedLibrarySymbolsTest, ExportsNothingButThePublicInterface) {
  const std::vector<std::string> names = exportedNames(GetParam().path);
  ASSERT_FALSE(names.empty());
  // Names of the libraries underneath and of our own internals.
  const char* const kForeign[] = {"curl",    "Curl",  "CURL",         "nlohmann",   "icu_", "icu::",
                                  "httplib", "orv::", "orvservice::", "webkit",     "gtk_", "secret_",
                                  "EVP_",    "uuid_", "QKeychain",    "QWebChannel"};
  std::vector<std::string> offenders;
  for (const auto& name : names) {
    std::string base = owner(name);
    bool ours = base.rfind("ORV", 0) == 0 || base.rfind("OrvaneGameEngine", 0) == 0;
    for (const char* foreign : kForeign) {
      if (name.find(foreign) != std::string::npos) ours = false;
    }
    if (!ours) offenders.push_back(name);
  }
  std::ostringstream list;
  for (const auto& offender : offenders) list << "\n  " << offender;
  EXPECT_TRUE(offenders.empty()) << offenders.size()
                                 << " symbols exported beyond the public interface:" << list.str();
}

// The internals are in the library, only not exported: the check above looks
// at names that exist.
TEST_P(ORVSharedLibrarySymbolsTest, KeepsTheInternalsItHoldsOutOfTheExportedTable) {
  const std::vector<std::string> all = symbolNames("--defined-only", GetParam().path);
  if (all.empty()) GTEST_SKIP() << "the library carries no symbol table beyond the dynamic one";
  const std::vector<std::string> exported = exportedNames(GetParam().path);
  for (const std::string& internal : GetParam().internals) {
    SCOPED_TRACE(internal);
    bool inside = false;
    for (const auto& name : all) inside = inside || name.find(internal) != std::string::npos;
    EXPECT_TRUE(inside);
    for (const auto& name : exported) EXPECT_EQ(name.find(internal), std::string::npos) << name;
  }
}

// A host test takes the in-memory backend from the Testing archive, beside the
// shared library, which holds none of it.
TEST_P(ORVSharedLibrarySymbolsTest, TheInMemoryBackendIsInTheTestingArchiveAlone) {
  const std::vector<std::string> archived = symbolNames("--defined-only", ORVANE_TESTING_ARCHIVE);
  for (const char* needed : {"ORVMemoryPlatform::ORVMemoryPlatform()", "ORVMemoryHttpClient::enqueueAnswer(",
                             "ORVMemoryViews::createContainer("}) {
    EXPECT_TRUE(contains(archived, needed)) << "not in the Testing archive: " << needed;
  }
  std::vector<std::string> inShared = symbolNames("--defined-only", GetParam().path);
  if (inShared.empty()) inShared = exportedNames(GetParam().path);
  for (const auto& name : inShared) EXPECT_EQ(name.find("ORVMemory"), std::string::npos) << name;
}

// What the library needs directly (NEEDED) names its own toolkit and never
// the other GTK.
TEST_P(ORVSharedLibrarySymbolsTest, NeedsItsOwnToolkitAndNeverTheOtherGtk) {
  CommandResult headers = run(quoted(ORVANE_OBJDUMP) + " -p " + quoted(GetParam().path));
  ASSERT_EQ(headers.status, 0) << headers.output;
  std::istringstream lines(headers.output);
  std::string line;
  std::vector<std::string> needed;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, value;
    if (fields >> key >> value && key == "NEEDED") needed.push_back(value);
  }
  ASSERT_FALSE(needed.empty()) << headers.output;
  auto has = [&](const std::string& name) {
    return std::find(needed.begin(), needed.end(), name) != needed.end();
  };
  for (const std::string& name : GetParam().toolkitNeeded) EXPECT_TRUE(has(name)) << name;
  for (const std::string& name : GetParam().toolkitAbsent) EXPECT_FALSE(has(name)) << name;
}

TEST_P(ORVSharedLibrarySymbolsTest, TheSonameFollowsTheMajorVersion) {
  CommandResult headers = run(quoted(ORVANE_OBJDUMP) + " -p " + quoted(GetParam().path));
  ASSERT_EQ(headers.status, 0) << headers.output;
  std::istringstream lines(headers.output);
  std::string line, soname;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, value;
    if (fields >> key >> value && key == "SONAME") soname = value;
  }
  EXPECT_EQ(soname, GetParam().baseName + "." ORVANE_VERSION_MAJOR);
  EXPECT_EQ(std::filesystem::path(GetParam().path).filename(), GetParam().baseName + "." ORVANE_VERSION);
}

INSTANTIATE_TEST_SUITE_P(Products, ORVSharedLibrarySymbolsTest, ::testing::ValuesIn(products()),
                         [](const ::testing::TestParamInfo<Product>& product) { return product.param.name; });

}  // namespace
