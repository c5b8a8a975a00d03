// The library's version values.
#include "orvane/OrvaneGameEngine.h"

const double OrvaneGameEngineKitVersionNumber = 1.0;
// The leading @(#) is the marker that the Unix what tool looks for in binaries.
const unsigned char OrvaneGameEngineKitVersionString[] =
    "@(#)PROGRAM:OrvaneGameEngineKit  PROJECT:OrvaneGameEngineKit-1\n";

std::string OrvaneGameEngine::getVersion() { return "1.0.0"; }
