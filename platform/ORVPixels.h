// Whole pixels for a rectangle's coordinate: what the toolkits of the
// desktop backends take. Not finite: 0; far out: clamped to half the range,
// so that a sum of two stays in it.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

namespace orv {

inline int pixels(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(
      std::lround(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2))));
}

// A size in whole pixels: never below 0.
inline int sizePixels(double value) { return std::max(pixels(value), 0); }

}  // namespace orv
