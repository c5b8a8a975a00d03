// Device identity over logging and the seam: no rule forbids these.
#include "logging/ORVLog.h"
#include "platform/ORVBackendHooks.h"
