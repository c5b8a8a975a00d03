// The in-memory backend as the default platform of a program that links no
// OS backend (the core's own tests). Its threads carry their names as on Linux.
#include <pthread.h>

#include "orvane/ORVPlatform.h"
#include "orvane/testing/ORVMemoryPlatform.h"
#include "platform/ORVBackendHooks.h"

std::shared_ptr<ORVPlatform> ORVPlatform::createDefault() { return std::make_shared<ORVMemoryPlatform>(); }

void orv::nameCurrentThread(const std::string& name) { pthread_setname_np(pthread_self(), name.c_str()); }
