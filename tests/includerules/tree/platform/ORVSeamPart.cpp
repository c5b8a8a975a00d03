// The seam's own folder is no backend: the backends rule does not cover it.
#include "identity/ORVKeyChainStore.h"
#include "platform/ORVPageBridge.h"
