// A public header that would hand a host test code.
#pragma once

#include "orvane/ORVDefines.h"
#include "tests/support/ORVTestCanary.h"  // breaks: product_includes_no_tests
