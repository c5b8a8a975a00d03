// The benchmark game shown through the engine, as the engine programs that
// need a display all start, on either toolkit (ORVBenchToolkit.h): the
// toolkit on the display, the desktop platform with the keychain in memory,
// the reference service, a window holding the engine's container view, the
// engine set up with a counting delegate and INFO logging in the scratch
// folder, the game joined and its "ready" message heard.
#pragma once

#include <memory>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"
#include "bench/ORVBenchToolkit.h"

namespace orvbench {

// Where every engine program starts: the toolkit on the display, a scratch
// folder, and the desktop platform with the keychain in memory.
struct EngineProgram {
  EngineProgram(int& argc, char** argv, const std::string& scratch)
      : toolkit(startToolkit(argc, argv)), dir(scratch) {
    ORVPlatform::setCurrent(std::make_shared<DesktopPlatformWithMemoryKeychain>());
  }

  std::unique_ptr<Toolkit> toolkit;  // first made, last gone
  ScratchDir dir;
};

// Exits (with the "skipped" status when there is no display) when a step fails.
struct ShownGame : EngineProgram {
  ShownGame(int& argc, char** argv, const Options& options) : EngineProgram(argc, argv, options.dir) {
    service = startService();
    container = toolkit->createContainerView();
    toolkit->showWindow(container);
    delegate = std::make_shared<CountingDelegate>();
    setUpEngine(*service, delegate, dir.path(), static_cast<ORVUInteger>(options.level));
    loadBenchGame(container);
    toolkit->runUntil([this] { return delegate->ready.load() > 0; }, "the page's ready message");
  }

  std::unique_ptr<ORVGameService> service;
  std::shared_ptr<ORVView> container;
  std::shared_ptr<CountingDelegate> delegate;
};

}  // namespace orvbench
