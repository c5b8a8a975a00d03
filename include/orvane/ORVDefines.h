// Basic definitions shared by every public header of OrvaneGameEngineKit:
// the export macro and the machine-word integer types of the interface.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define ORV_EXPORT __declspec(dllexport)
#else
#define ORV_EXPORT __attribute__((visibility("default")))
#endif

// Signed and unsigned machine words: levels, sizes and line numbers of the logger.
using ORVInteger = std::intptr_t;
using ORVUInteger = std::uintptr_t;
