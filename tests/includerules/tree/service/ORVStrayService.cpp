// The service client over logging and the seam, reaching up to the engine.
#include "engine/ORVGameLoading.h"  // breaks: service_includes_no_engine
#include "logging/ORVLog.h"
#include "orvane/OrvaneGameEngine.h"
