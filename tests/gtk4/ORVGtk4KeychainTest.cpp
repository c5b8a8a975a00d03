// The GTK 4 product's keychains on real stores: the Secret Service of a
// gnome-keyring daemon this program starts (ORVPrivateKeyring) on the private
// session bus it runs under (dbus-run-session), and the private file store.
// They are the GTK 3 product's: the same items, so an install id survives a
// host's move from one GTK to the other.
#include <gtest/gtest.h>

#include "tests/identity/ORVPrivateKeyring.h"
#include "tests/support/ORVKeyChainStoreCases.h"
#include "tests/support/ORVKeychainContract.h"

namespace {

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new ORVPrivateKeyring);

}  // namespace

INSTANTIATE_TEST_SUITE_P(Gtk4, ORVKeychainContractTest,
                         ::testing::Values(secretServiceKeychainBackend(), fileKeychainBackend()),
                         keychainBackendName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVKeyChainStoreCasesTest,
                         ::testing::Values(secretServiceKeychainBackend(), fileKeychainBackend()),
                         keychainBackendName);
