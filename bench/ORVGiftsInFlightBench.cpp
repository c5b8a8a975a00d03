// Gifts in flight through the engine: after a join at the reference service
// on loopback (over TLS with --https; with --nginx at the nginx that
// scripts/bench runs, bench/ORVBenchNginx.h), N SEND_GIFT set-options at once through
// the real curl client, which holds at most --connections connections open;
// the clock runs from the first call until the delegate has every result.
// INFO logging to a file is on. The views and the main queue are the
// in-memory ones (no display is needed: the page's load is only recorded).
// The figure is gifts per second.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchNginx.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"

static_assert(orvbench::kDefaultConnections == ORVSettings::kDefaultMaxHostConnections,
              "the benchmarks hold both sides to the engine's default cap");

namespace {

// The desktop platform's clock, random source and curl client, with the
// in-memory keychain, views and main queue.
class DesktopTransportWithMemoryViews : public ORVPlatformWrapper {
 public:
  DesktopTransportWithMemoryViews() : ORVPlatformWrapper(ORVPlatform::createDefault()) {}
  ORVKeychain& keychain() override { return memory_.keychain(); }
  ORVMainQueue& mainQueue() override { return memory_.mainQueue(); }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return memory_.createWebView(frame);
  }
  ORVMemoryPlatform& memory() { return memory_; }

 private:
  ORVMemoryPlatform memory_;
};

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1000, 20);
  orvbench::ScratchDir dir(options.dir);
  const long count = options.count;
  orvbench::GiftTarget target = orvbench::startGiftTarget(options, dir.path());
  ORVSettings::setMaxHostConnections(options.connections);
  if (options.https) ORVSettings::setCaBundlePath(target.caPath);
  auto platform = std::make_shared<DesktopTransportWithMemoryViews>();
  ORVPlatform::setCurrent(platform);
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(target.origin, delegate, dir.path(), static_cast<ORVUInteger>(options.level));
  auto container = platform->memory().memoryViews().createContainer(ORVRect{0, 0, 800, 600});
  orvbench::loadBenchGame(container);
  // The join has ended once its page load is on the main queue.
  double deadline = orvbench::now() + 60;
  auto loaded = [&] {
    for (const ORVMemoryViewEvent& event : platform->memory().memoryViews().events()) {
      if (event.kind == ORVMemoryViewEvent::Kind::LoadRequest) return true;
    }
    return false;
  };
  while (!loaded()) {
    platform->memory().memoryViews().mainQueue().drain();
    if (orvbench::now() > deadline) {
      std::fprintf(stderr, "the join did not end\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<std::string> bodies;
  for (long i = 0; i < count; ++i) bodies.push_back(orvbench::giftBody(i));
  double start = orvbench::now();
  for (long i = 0; i < count; ++i) {
    if (orvbench::engine().setOptionWithOperationId(i, ORVOptionIDSendGift, bodies[static_cast<size_t>(i)]) !=
        ORVStatusOK) {
      std::fprintf(stderr, "gift %ld was refused\n", i);
      return 1;
    }
  }
  bool all = delegate->waitForResults(count, 120);
  double elapsed = orvbench::now() - start;

  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  // The reference service counts the join among the room's events.
  size_t received = target.giftsAccepted();
  if (!all || delegate->refused() != 0 || (target.service && received != static_cast<size_t>(count) + 1)) {
    std::fprintf(stderr, "%s; %ld refused; the service accepted %zu of %ld gifts\n",
                 all ? "every result came" : "results are missing", delegate->refused(),
                 received > 0 ? received - 1 : 0, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
