// The in-memory platform backend: drives the library without a browser, a
// network or a keychain. Host developers and the library's own tests install
// it with ORVPlatform::setCurrent(std::make_shared<ORVMemoryPlatform>()).
#pragma once

#include "orvane/testing/ORVMemoryHttpClient.h"
#include "orvane/testing/ORVMemoryKeychain.h"
#include "orvane/testing/ORVMemoryPlatform.h"
#include "orvane/testing/ORVMemoryViews.h"
