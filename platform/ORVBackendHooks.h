// What each backend supplies to the portable core beside its ORVPlatform:
// the default platform (ORVPlatform::createDefault) and the naming of the
// core's own worker threads. Exactly one backend's hooks go into a program.
#pragma once

#include <string>

namespace orv {

// Names the calling thread `name` where the OS keeps thread names; a no-op elsewhere.
void nameCurrentThread(const std::string& name);

}  // namespace orv
