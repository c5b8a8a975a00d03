// The GTK 4 backend's platform and main queue: the rules every desktop
// platform and every main queue follow, and its identity from GLib and the
// User-Agent text it gives the HTTP client.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk4/ORVGtk4Platform.h"
#include "platform/securestore/ORVSecretServiceKeychain.h"
#include "tests/support/ORVMainQueueContract.h"
#include "tests/support/ORVPlatformContract.h"

namespace {

ORVPlatformBackend gtk4PlatformBackend() {
  return {
      "Gtk4", [] { return std::make_shared<ORVGtk4Platform>(); },
      [](ORVPlatform& platform) { return dynamic_cast<ORVGtk4Platform*>(&platform) != nullptr; },
      [](ORVKeychain& keychain) { return dynamic_cast<ORVSecretServiceKeychain*>(&keychain) != nullptr; }};
}

// The test's thread runs the default main context, so it is the main thread.
ORVMainQueueBackend gtk4MainQueueBackend() {
  return {"Gtk4", []() -> ORVMainQueue& { return ORVGlibMainQueue::shared(); },
          [](const std::function<bool()>& done) {
            gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
            while (!done()) {
              if (g_get_monotonic_time() > deadline) return false;
              if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
            }
            return true;
          }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Gtk4, ORVPlatformContractTest, ::testing::Values(gtk4PlatformBackend()),
                         platformBackendName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVMainQueueContractTest, ::testing::Values(gtk4MainQueueBackend()),
                         mainQueueBackendName);

namespace {

// The default platform of a program on the GTK 4 product is the GTK 4 one,
// with the GLib queue as its main queue.
TEST(ORVGtk4PlatformTest, TheDefaultPlatformIsTheGtk4OneOnTheGlibQueue) {
  std::shared_ptr<ORVPlatform> platform = ORVPlatform::createDefault();
  ASSERT_NE(dynamic_cast<ORVGtk4Platform*>(platform.get()), nullptr);
  EXPECT_EQ(&platform->mainQueue(), &ORVGlibMainQueue::shared());
}

// The GApplication's id, else the program's name, as in GTK 3: an install
// id kept under that name is found again after the host moves to GTK 4.
TEST(ORVGtk4PlatformTest, ApplicationIdentifierIsTheApplicationsIdElseTheProgramsName) {
  ORVGtk4Platform platform;
  g_set_prgname("orvane-test-host");
  EXPECT_EQ(platform.applicationIdentifier(), "orvane-test-host");
  GApplication* app = g_application_new("com.orvane.test.app", G_APPLICATION_DEFAULT_FLAGS);
  g_application_set_default(app);
  EXPECT_EQ(platform.applicationIdentifier(), "com.orvane.test.app");
  g_application_set_default(nullptr);
  g_object_unref(app);
  EXPECT_EQ(platform.applicationIdentifier(), "orvane-test-host");
}

}  // namespace
