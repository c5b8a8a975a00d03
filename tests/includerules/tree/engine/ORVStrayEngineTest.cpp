// The engine's unit test: its fixture comes from tests/.
#include "engine/ORVGameLoading.h"
#include "tests/support/ORVEngineTestSupport.h"
