// The main queue interface's destructor.
#include "orvane/ORVMainQueue.h"

ORVMainQueue::~ORVMainQueue() = default;
