// ORVGtkWebView: the game's web view on the Linux desktop, a WebKitWebView
// (WebKitGTK 4.1) in GTK 3. What it does with the page is WebKit's part,
// shared with the GTK 4 backend (platform/webkitgtk/ORVWebKitGtkWebView.h);
// here it stands in a GtkLayout container at its frame.
#pragma once

#include <memory>
#include <string>

#include "platform/webkitgtk/ORVWebKitGtkWebView.h"

class ORVGtkContainerView;

class ORVGtkWebView : public ORVWebKitGtkWebView {
 public:
  // A new web view with `frame` in the web context that ORVSettings names
  // (website data in memory only, under a folder, or WebKit's default), with
  // WebKit's developer extras when ORVSettings::developerTools(). nullptr
  // when not called on the main thread or when GTK has no display.
  static std::shared_ptr<ORVGtkWebView> create(const ORVRect& frame);

  // The container it now stands in (nullptr: none).
  std::shared_ptr<ORVGtkContainerView> superview() const;

 protected:
  const char* typeName() const override;
  void placeNative(const ORVRect& frame) override;

 private:
  using ORVWebKitGtkWebView::ORVWebKitGtkWebView;
};
