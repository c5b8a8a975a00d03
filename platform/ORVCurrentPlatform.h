// What lets a hot path keep its own reference to the current platform: a
// number that changes whenever ORVPlatform::setCurrent() installs another, so
// a caller looks the platform up again only when it differs from the one it saw.
#pragma once

#include <cstdint>

namespace orv {

// Changes at every ORVPlatform::setCurrent(), after the new platform is in place.
uint64_t currentPlatformGeneration();

}  // namespace orv
