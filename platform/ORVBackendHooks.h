// What each backend supplies to the portable core beside its ORVPlatform:
// the default platform (ORVPlatform::createDefault) and the naming of the
// core's own worker threads. Exactly one backend's hooks go into a program.
// And what the core offers a backend: its settings' reset.
#pragma once

#include <functional>
#include <string>

namespace orv {

// Runs `reset` at every later ORVSettings::reset(), after the core's own
// settings are back to their environment values: a backend's settings follow.
void addSettingsReset(std::function<void()> reset);

// Names the calling thread `name` where the OS keeps thread names; a no-op elsewhere.
void nameCurrentThread(const std::string& name);

}  // namespace orv
