// Basic definitions shared by every public header of OrvaneGameEngineKit:
// the export macro and the machine-word integer types of the interface.
#pragma once

#include <cstdint>

// ORV_EXPORT marks the public interface. Our own targets build with
// ORVANE_BUILDING_LIBRARY (hidden by default, these declarations visible, and
// exported from a DLL); a host that includes the headers gets the import form
// on Windows, or nothing when it links the static library (ORVANE_STATIC).
#if defined(_WIN32)
#if defined(ORVANE_BUILDING_LIBRARY)
#define ORV_EXPORT __declspec(dllexport)
#elif defined(ORVANE_STATIC)
#define ORV_EXPORT
#else
#define ORV_EXPORT __declspec(dllimport)
#endif
#else
#define ORV_EXPORT __attribute__((visibility("default")))
#endif

// Signed and unsigned machine words: levels, sizes and line numbers of the logger.
using ORVInteger = std::intptr_t;
using ORVUInteger = std::uintptr_t;
