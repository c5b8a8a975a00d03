// ORVLogPlatform: what logging uses of the platform, and how it is handed in.
//
// Logging uses the clock (the timestamp of every line), the files (the log
// file), the documents folder (the default path), the system log (the path
// notice) and the naming of its write queue's thread. It never looks these
// up at each use: the platform layer hands logging every platform it makes
// current (ORVPlatform::setCurrent, and current() when it creates the
// default one), one hand-off at a time in the order they were installed.
// Logging keeps the last one and passes it on at once to every follower (each
// logger made with ORVLogger()), which uses it from its next line on. Only a
// process that needs a platform before any was made current makes one so,
// once, through ORVPlatform::current().
#pragma once

#include <memory>
#include <string>

class ORVPlatform;

class ORVLogPlatform {
 public:
  // Names the calling thread the backend's way; null names nothing.
  using ThreadNamer = void (*)(const std::string& name);

  // The pieces that logging works with. `platform` is never null once handed.
  struct Pieces {
    std::shared_ptr<ORVPlatform> platform;
    ThreadNamer nameThread = nullptr;
  };

  // One who uses the pieces handed last: told at follow() and at every later hand-off.
  class Follower {
   public:
    // Takes `pieces` in place of those it held, and gives those back: the
    // caller lets them go once it holds no lock (a platform's destructor may log).
    virtual Pieces usePieces(Pieces pieces) = 0;

   protected:
    ~Follower() = default;
  };

  // The platform layer's hand-off: `platform` is now the current platform,
  // `nameThread` the backend's thread naming. Calls are serialised by the caller.
  static void handOver(std::shared_ptr<ORVPlatform> platform, ThreadNamer nameThread);

  // The pieces handed last; when none were handed yet, those of the current platform.
  static Pieces handed();

  // Hands `follower` the pieces now and at every later hand-off, until unfollow().
  static void follow(Follower* follower);
  // After this returns, `follower` is told nothing more.
  static void unfollow(Follower* follower);
};
