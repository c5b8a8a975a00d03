// A backend that reaches up to those who use it.
#include "engine/ORVGameLifecycle.h"    // breaks: backends_include_no_layer_above
#include "identity/ORVKeyChainStore.h"  // breaks: backends_include_no_layer_above
#include "logging/ORVLog.h"
#include "platform/ORVPageBridge.h"
#include "platform/gtk/ORVGObject.h"
#include "tests/support/ORVViewContract.h"  // breaks: product_includes_no_tests
