// ORVGtk4WebView: the game's web view of the GTK 4 backend, a WebKitWebView
// (WebKitGTK 6.0, where it is a GTK 4 widget). What it does with the page is
// WebKit's part, shared with the GTK 3 backend
// (platform/webkitgtk/ORVWebKitGtkWebView.h); here it stands in an
// ORVGtk4ContainerView at its frame.
#pragma once

#include <memory>

#include "platform/webkitgtk/ORVWebKitGtkWebView.h"

class ORVGtk4ContainerView;

class ORVGtk4WebView : public ORVWebKitGtkWebView {
 public:
  // A new web view with `frame` in the network session that ORVSettings
  // names (website data in memory only, under a folder, or WebKit's
  // default), with WebKit's developer extras when
  // ORVSettings::developerTools(). nullptr when not called on the main
  // thread or when GTK has no display.
  static std::shared_ptr<ORVGtk4WebView> create(const ORVRect& frame);

  // The container it now stands in (nullptr: none).
  std::shared_ptr<ORVGtk4ContainerView> superview() const;

 protected:
  const char* typeName() const override;
  // Outside a container the frame waits until one takes the view.
  void placeNative(const ORVRect& frame) override;

 private:
  using ORVWebKitGtkWebView::ORVWebKitGtkWebView;
};
