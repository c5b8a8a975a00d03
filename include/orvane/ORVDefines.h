// Basic definitions shared by every public header of OrvaneGameEngineKit:
// the export macro and the machine-word integer types of the interface.
#pragma once

// The interface is C++17 (std::optional, std::string_view): say so first.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "OrvaneGameEngineKit's headers need C++17 or later (for example -std=c++17)"
#endif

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
