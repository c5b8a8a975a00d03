// A logging file that reaches where logging may not.
#include "ORVStray.h"

#include <platform/linux/ORVLinuxPlatform.h>

#include "../platform/ORVPageInbox.h"  // breaks: logging_includes_nothing_of_platform
#include "engine/ORVGameLifecycle.h"   // breaks: logging_includes_no_layer_above
#include "logging/ORVLogLine.h"
#include "orvane/ORVPlatform.h"
#include "platform/ORVBackendHooks.h"         // breaks: logging_includes_nothing_of_platform
#include "platform/linux/ORVLinuxPlatform.h"  // breaks: logging_includes_nothing_of_platform
#include "service/ORVService.h"               // breaks: logging_includes_no_layer_above
#include "tests/support/ORVTestFolder.h"      // breaks: product_includes_no_tests
#include "util/ORVMutex.h"
