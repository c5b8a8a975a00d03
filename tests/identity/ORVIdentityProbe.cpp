// A small program that uses the device identity the way a host application
// does, on the default (Linux desktop) platform, so that tests can run it as a
// separate process: twice to see an identifier survive a restart, or killed
// in the middle of a write loop.
//
//   orvane_identity_probe [--program NAME] [--app-id ID] device-uuid
//       prints the install identifier; --program names the process as GTK
//       does from argv[0]
//   orvane_identity_probe [--app-id ID] set KEY VALUE   stores VALUE under KEY
//   orvane_identity_probe [--app-id ID] write-loop KEY TAG
//       stores "TAG-N-ppp..." under KEY for N = 1, 2, ... until killed, printing
//       N after the N-th store
//
// The keychain backend comes from ORVANE_KEYCHAIN; the identifier is printed
// on the last line of standard output.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "identity/ORVKeyChainStore.h"
#include "identity/ORVUUIDHelper.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: orvane_identity_probe [--program NAME] [--app-id ID] device-uuid | set KEY VALUE | "
               "write-loop KEY TAG\n");
  return 2;
}

// The value of the n-th store of a write loop: long enough that a write takes
// a while, and recognisable whole.
std::string loopValue(const std::string& tag, long n) {
  return tag + "-" + std::to_string(n) + "-" + std::string(4096, 'p');
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  GApplication* app = nullptr;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--program") == 0) {
    g_set_prgname(argv[arg + 1]);
    arg += 2;
  }
  if (arg + 1 < argc && std::strcmp(argv[arg], "--app-id") == 0) {
    // The Linux platform takes the application identifier from the default GApplication.
    app = g_application_new(argv[arg + 1], G_APPLICATION_NON_UNIQUE);
    g_application_set_default(app);
    arg += 2;
  }
  if (arg >= argc) return usage();
  const std::string command = argv[arg];
  int status = 0;
  if (command == "device-uuid" && arg + 1 == argc) {
    std::string id = ORVUUIDHelper::uuidForDevice();
    std::printf("%s\n", id.c_str());
  } else if (command == "set" && arg + 3 == argc) {
    status = ORVKeyChainStore::setString(argv[arg + 2], argv[arg + 1]) ? 0 : 1;
  } else if (command == "write-loop" && arg + 3 == argc) {
    const std::string key = argv[arg + 1];
    const std::string tag = argv[arg + 2];
    for (long n = 1;; ++n) {
      if (!ORVKeyChainStore::setString(loopValue(tag, n), key)) return 1;
      std::printf("%ld\n", n);
      std::fflush(stdout);
    }
  } else {
    status = usage();
  }
  if (app) {
    g_application_set_default(nullptr);
    g_object_unref(app);
  }
  return status;
}
