// ORVSnapshot: a PNG of what a WebKitGTK web view shows, for the demo's
// proof that the game was on screen.
#pragma once

#include <gtk/gtk.h>

#include <string>

class ORVMainLoop;

struct ORVSnapshotInfo {
  int width = 0;
  int height = 0;
  // How many different colours a sample of the pixels holds: 1 for a blank view.
  int sampledColours = 0;
};

// Writes the visible part of `webView` (a WebKitWebView) as a PNG at `path`,
// running `loop` until WebKit has drawn it (a few seconds at most). Answers
// false with the reason in `error`. Main thread.
bool ORVWriteSnapshot(GtkWidget* webView, ORVMainLoop& loop, const std::string& path, ORVSnapshotInfo* info,
                      std::string* error);
