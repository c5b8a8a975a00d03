// The view interfaces' shared parts: the rectangle's text and the interface destructors.
#include "orvane/ORVView.h"

#include "logging/ORVLogFormat.h"

// Gives the view interfaces their default behaviour, so an implementer overrides only what it
// supports. The defaults do nothing, return false or return no value. The rectangle's text uses
// %g, which drops needless zeros: a frame of 0, 0, 5, 6 reads "(0 0; 5 6)".
std::string ORVRect::description() const { return orv::format("(%g %g; %g %g)", x, y, width, height); }

ORVScriptMessageHandler::~ORVScriptMessageHandler() = default;
ORVUserContentController::~ORVUserContentController() = default;
ORVKeyValueObserver::~ORVKeyValueObserver() = default;
ORVView::~ORVView() = default;
ORVNavigationDelegate::~ORVNavigationDelegate() = default;
// No value is distinct from an empty list, so an override can still report a list with nothing in
// it.
std::optional<std::vector<std::string>> ORVNavigationDelegate::mainFrameOrigins() { return std::nullopt; }

std::optional<std::string> ORVWebView::url() const { return std::nullopt; }
void ORVWebView::setNavigationDelegate(ORVNavigationDelegate*) {}
void ORVWebView::setLoadObserver(ORVWebViewLoadObserver*) {}
bool ORVUserContentController::addUserScript(const std::string&) { return false; }

ORVWebViewLoadObserver::~ORVWebViewLoadObserver() = default;
void ORVWebViewLoadObserver::webViewDidStartLoad(ORVWebView&, const std::string&) {}
void ORVWebViewLoadObserver::webViewDidCommitLoad(ORVWebView&, const std::string&) {}
void ORVWebViewLoadObserver::webViewDidFinishLoad(ORVWebView&, const std::string&) {}
void ORVWebViewLoadObserver::webViewDidFailLoad(ORVWebView&, const ORVPageLoadFailure&) {}
void ORVWebViewLoadObserver::webViewWebProcessDidEnd(ORVWebView&, ORVWebProcessEnd) {}
void ORVWebViewLoadObserver::webViewWebProcessResponsiveDidChange(ORVWebView&, bool) {}
// The default returns false and leaves the reply uncalled.
bool ORVWebViewLoadObserver::webViewRunPageDialog(ORVWebView&, const ORVPageDialog&,
                                                  const ORVPageDialogReply&) {
  return false;
}

// Only a before-unload dialog is accepted by default. For other kinds accepted is false, and the
// remaining fields keep their initial values.
ORVPageDialogAnswer ORVPageDialogAnswer::defaultFor(ORVPageDialog::Kind kind) {
  ORVPageDialogAnswer answer;
  answer.accepted = kind == ORVPageDialog::Kind::BeforeUnload;
  return answer;
}
