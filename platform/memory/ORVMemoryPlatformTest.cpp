// The in-memory backend: a settable clock and random source, recorded notices.
#include <gtest/gtest.h>

#include "orvane/testing/ORVTesting.h"

namespace {

TEST(ORVMemoryPlatformTest, ClockStandsStillUntilSetOrAdvanced) {
  ORVMemoryPlatform platform;
  EXPECT_EQ(platform.secondsSince1970(), 1700000000.0);
  EXPECT_EQ(platform.secondsSince1970(), 1700000000.0);
  platform.advance(1.5);
  // Exact comparison of doubles works here because 1700000000 and 1.5, and their sum, are all
  // representable without rounding.
  EXPECT_EQ(platform.secondsSince1970(), 1700000001.5);
  platform.setSecondsSince1970(42);
  EXPECT_EQ(platform.secondsSince1970(), 42.0);
}

TEST(ORVMemoryPlatformTest, ScriptedRandomIsAnsweredOnceThenDrawingResumes) {
  ORVMemoryPlatform a;
  // The second instance gets no scripted value, so its first draw shows what an undisturbed
  // generator gives.
  ORVMemoryPlatform b;
  a.setNextRandom(0xFFFFFFFFu);
  EXPECT_EQ(a.random32(), 0xFFFFFFFFu);
  uint32_t first = a.random32();
  // Equality also shows that the scripted answer used up no generated draw: the second call on a
  // matches the first on b.
  EXPECT_EQ(first, b.random32());  // the same fixed seed: runs are reproducible
  EXPECT_NE(a.random32(), first);
}

TEST(ORVMemoryPlatformTest, IdentityFoldersAndSystemLogAreSetAndRecorded) {
  auto platform = std::make_shared<ORVMemoryPlatform>();
  EXPECT_EQ(platform->applicationIdentifier(), std::nullopt);
  EXPECT_EQ(platform->documentsDirectory(), std::nullopt);
  platform->setApplicationIdentifier("com.orvane.host");
  platform->setDocumentsDirectory("/docs");
  platform->systemLog("one");
  platform->systemLog("two");
  EXPECT_EQ(platform->applicationIdentifier(), "com.orvane.host");
  EXPECT_EQ(platform->documentsDirectory(), "/docs");
  EXPECT_EQ(platform->systemLogLines(), (std::vector<std::string>{"one", "two"}));

  // The current platform is shared by the whole process, so it is cleared again before the test
  // ends and later tests don't inherit this one.
  ORVPlatform::setCurrent(platform);
  EXPECT_EQ(ORVPlatform::current(), platform);
  ORVPlatform::setCurrent(nullptr);
  EXPECT_NE(ORVPlatform::current(), platform);
}

TEST(ORVMemoryPlatformTest, WrapperForwardsWhatItDoesNotOverride) {
  auto target = std::make_shared<ORVMemoryPlatform>();
  // Overrides the clock alone, so the identifier, the log and the file system have to come from
  // the target.
  struct StillClock : ORVPlatformWrapper {
    using ORVPlatformWrapper::ORVPlatformWrapper;
    double secondsSince1970() override { return 7; }
  } wrapper(target);
  target->setApplicationIdentifier("id");
  EXPECT_EQ(wrapper.secondsSince1970(), 7.0);
  EXPECT_EQ(wrapper.applicationIdentifier(), "id");
  wrapper.systemLog("via wrapper");
  EXPECT_EQ(target->systemLogLines(), std::vector<std::string>{"via wrapper"});
  // Comparing addresses checks that the wrapper passes on the target's object itself.
  EXPECT_EQ(&wrapper.fileSystem(), &target->fileSystem());
}

}  // namespace
