// The GTK 4 backend as the process's default platform, and its thread names.
#include <pthread.h>

#include "orvane/ORVPlatform.h"
#include "platform/ORVBackendHooks.h"
#include "platform/gtk4/ORVGtk4Platform.h"

std::shared_ptr<ORVPlatform> ORVPlatform::createDefault() { return std::make_shared<ORVGtk4Platform>(); }

void orv::nameCurrentThread(const std::string& name) { pthread_setname_np(pthread_self(), name.c_str()); }
