// ORVSnapshot: what the demo learns of a PNG of a web view, its proof that
// the game was on screen, whatever toolkit took it.
#pragma once

struct ORVSnapshotInfo {
  int width = 0;
  int height = 0;
  // How many different colours a sample of the pixels holds: 1 for a blank view.
  int sampledColours = 0;
};

// How many different 32-bit pixels a sample (every fourth pixel of every
// fourth row) of the image at `data` holds; `stride` is the bytes of a row.
// 0 for an empty image.
int ORVSampledColours(const unsigned char* data, int width, int height, int stride);
