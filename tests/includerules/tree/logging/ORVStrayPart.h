// Included from beside it: names logging/ORVStrayPart.h, nothing of engine/.
#pragma once
