// The engine's unit test: its fixture comes from tests/.
#include "tests/support/ORVEngineTestSupport.h"
#include "engine/ORVGameLoading.h"
