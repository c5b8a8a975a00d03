// Beside ORVStray.cpp, and an include of a file beside it in turn.
#pragma once

#include "ORVStrayPart.h"
