// Files resolved inside the games folder, read whole.
#include "tools/service/ORVServedFiles.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace orvservice {

namespace {

// Whether `path` is `root` or lies under it (both canonical).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Compares whole path components, so a root of /games/g1 holds /games/g1/a.js but not
  // /games/g10/a.js, which a plain text prefix would let through. The four-iterator form also
  // stops safely when the path is shorter than the root.
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

}  // namespace

const char* mediaTypeOf(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"}, {".txt", "text/plain"},        {".xml", "application/xml"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},     {".wasm", "application/wasm"}, {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},        {".wav", "audio/wav"},         {".mp4", "video/mp4"},
      {".webm", "video/webm"},      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".otf", "font/otf"},
  };
  const size_t dot = path.rfind('.');
  // A dot with a slash after it belongs to a folder's name: "v1.2/readme" has no extension and
  // falls through to application/octet-stream.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    const std::string extension = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      // The whole extension is compared without regard to case, so "A.HTML" is text/html and ".js"
      // cannot match ".json".
      if (strcasecmp(extension.c_str(), suffix) == 0) return type;
    }
  }
  return "application/octet-stream";
}

// Refuses by the path's text first, then resolves links on disk, and last compares the resolved
// places; the text check alone would miss a link that leads out.
ServedFile servedFileOf(const std::string& gamesDirectory, std::string relative) {
  namespace fs = std::filesystem;
  ServedFile served;
  auto refuse = [&served](int status, std::string why) {
    served.status = status;
    served.why = std::move(why);
    return served;
  };
  // System calls end a path at its first NUL, so "index.html\0.txt" would open index.html.
  if (relative.find('\0') != std::string::npos) return refuse(400, "the path holds a NUL character");
  // "g1/" becomes "g1/index.html", while "g1" without the slash names a directory and gets 404
  // below.
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t slash = relative.find('/', start);
    std::string segment =
        relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // A leading slash gives an empty first segment and is refused here; otherwise folder /
    // relative would be an absolute path that discards the folder.
    if (segment.empty() || segment == "." || segment == "..")
      return refuse(400, "the path is not a plain file path");
    segments.push_back(std::move(segment));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code error;
  const fs::path folder = fs::canonical(gamesDirectory, error);
  if (error) return refuse(404, "the games folder cannot be read");
  fs::path file = fs::canonical(folder / relative, error);
  if (error || !fs::is_regular_file(file, error)) return refuse(404, "no such file");
  // A single segment is an entry of the games folder itself and may resolve anywhere. With more,
  // the first segment is resolved too, so a linked game is measured against its link's target: for
  // "linked/index.html" both sides lie in the folder that "linked" points to.
  if (segments.size() > 1) {
    const fs::path game = fs::canonical(folder / segments.front(), error);
    if (error || !isWithin(file, game)) return refuse(404, "the file lies outside its game's folder");
  }
  served.path = std::move(file);
  return served;
}

// An empty file gives an empty string, which counts as read; only nullopt leads to an error
// answer.
std::optional<std::string> contentsOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

void answerGameFile(const ORVGameServiceConfig& config, const std::string& relative, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  ServedFile served;
  if (config.gamesDirectory.empty()) {
    served.status = 404;
    served.why = "no games folder is served";
  } else {
    served = servedFileOf(config.gamesDirectory, relative);
  }
  const std::string& bridge = config.bridgeScriptPath;
  // Only a 404 brings in the configured script, so the folder's own copy wins, and the script is
  // served even with no games folder set.
  if (served.status == 404 && !bridge.empty() &&
      (relative == "orvane-bridge.js" || relative == "orvane-bridge.mjs")) {
    // The module of the bridge lies beside its classic script.
    const std::filesystem::path path = relative == "orvane-bridge.js"
                                           ? std::filesystem::path(bridge)
                                           : std::filesystem::path(bridge).parent_path() / relative;
    // The reason is filled in ahead although the status is 200: it is used only if the read below
    // fails, and that answer then becomes 404.
    served = ServedFile{path, 200, "the bridge script " + path.string() + " cannot be read"};
  }
  std::optional<std::string> contents = served.status == 200 ? contentsOf(served.path) : std::nullopt;
  if (!contents) {
    res.status = served.status == 200 ? 404 : served.status;
    res.set_content((served.why.empty() ? "the file cannot be read" : served.why) + "\n", "text/plain");
    return;
  }
  // The type follows the resolved path, so for a link the target's extension decides, not the
  // link's name.
  res.set_content(*contents, mediaTypeOf(served.path.string()));
}

}  // namespace orvservice
