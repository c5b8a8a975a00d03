// The sample of a snapshot's colours.
#include "tools/orvane/ORVSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

// Counts distinct colours by putting each sampled 4-byte pixel into a set: a 10 x 5 image is read
// at columns 0, 4 and 8 of rows 0 and 4, so it answers at most 6.
int ORVSampledColours(const unsigned char* data, int width, int height, int stride) {
  if (!data || width <= 0 || height <= 0) return 0;
  std::set<uint32_t> colours;
  for (int y = 0; y < height; y += 4) {
    const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; x += 4) {
      uint32_t pixel;
      // Copied with memcpy() because a row need not be aligned for a uint32_t.
      std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, sizeof pixel);
      colours.insert(pixel);
    }
  }
  return static_cast<int>(colours.size());
}
