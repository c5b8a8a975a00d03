// A unit test beside logging's code: it may use tests/, but not the layers above.
#include "identity/ORVKeyChainStore.h"  // breaks: logging_includes_no_layer_above
#include "tests/support/ORVLoggerTestSupport.h"
