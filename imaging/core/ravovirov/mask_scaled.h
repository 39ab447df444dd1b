#pragma once
// The scaled copy of a selection mask that its drawing routines walk.
#include <cstdint>
#include <vector>

#include "imaging/core/ravovirov.h"

struct TIEMask::Scaled {
  int width = 0, height = 0;  // the destination size
  int depth = 0;              // the mask's bits per pixel
  int rowLen = 0;             // bytes per scaled row
  int64_t xstep = 0, ystep = 0;  // source pixels per destination pixel, 14-bit fixed point
  int srcX = 0, srcY = 0;
  // The destination columns and rows that show the box (first..last, inclusive);
  // empty when last < first.
  int firstCol = 0, lastCol = -1, firstRow = 0, lastRow = -1;
  std::vector<uint8_t> bits;  // rows top first

  // 64-bit: a source rectangle near the end of the int range must not wrap.
  int64_t sourceColumn(int x) const { return srcX + ((int64_t(x) * xstep) >> 14); }
  int64_t sourceRow(int y) const { return srcY + ((int64_t(y) * ystep) >> 14); }
  bool at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const uint8_t* row = bits.data() + size_t(rowLen) * size_t(y);
    return depth == 1 ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] != 0;
  }
};
