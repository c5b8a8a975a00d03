// The seam's own folder is no backend: the backends rule does not cover it.
#include "platform/ORVPageBridge.h"
#include "identity/ORVKeyChainStore.h"
