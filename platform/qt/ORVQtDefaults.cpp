// The Qt backend as the process's default platform, and its thread names.
#include <pthread.h>

#include "orvane/ORVPlatform.h"
#include "platform/ORVBackendHooks.h"
#include "platform/qt/ORVQtPlatform.h"

std::shared_ptr<ORVPlatform> ORVPlatform::createDefault() { return std::make_shared<ORVQtPlatform>(); }

void orv::nameCurrentThread(const std::string& name) { pthread_setname_np(pthread_self(), name.c_str()); }
