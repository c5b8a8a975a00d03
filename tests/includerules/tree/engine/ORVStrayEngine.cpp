// Product code of the engine that builds on a test fixture.
#include "service/ORVServiceRequest.h"
#include "tests/support/ORVEngineTestSupport.h"  // breaks: product_includes_no_tests
