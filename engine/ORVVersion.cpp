// The library's version values.
#include "orvane/OrvaneGameEngine.h"

const double OrvaneGameEngineKitVersionNumber = 1.0;
// The leading @(#) is the marker that the Unix what tool looks for in binaries.
const unsigned char OrvaneGameEngineKitVersionString[] =
    "@(#)PROGRAM:OrvaneGameEngineKit  PROJECT:OrvaneGameEngineKit-1\n";

// The package's version, which the build defines from project(VERSION); the
// interface fixes it at "1.0.0".
std::string OrvaneGameEngine::getVersion() { return ORVANE_VERSION; }
