/*
 * Writes fixtures to /tmp/rawfx as .raw files, with the expected samples in a .exp file where
 * value is set, and asserts nothing; std::ofstream creates no directories, so /tmp/rawfx must
 * exist beforehand.
 */
#include <gtest/gtest.h>
#include <fstream>
#include "tests/imaging/formats/ieraw/raw_fixtures.h"
TEST(RawDump, X) {
  int i = 0;
  auto all = vep::rawfx::allSmall();
  all.push_back(vep::rawfx::sony()); all.push_back(vep::rawfx::fujiS5000()); all.push_back(vep::rawfx::rollei());
  all.push_back(vep::rawfx::kodakDcr(264, 32, true));
  for (auto& f : all) {
    std::string base = "/tmp/rawfx/" + std::to_string(i++) + "_" + f.name;
    std::ofstream o(base + ".raw", std::ios::binary);
    o.write((const char*)f.file.data(), f.file.size());
    if (!f.value) continue;
    std::ofstream e(base + ".exp", std::ios::binary);
    // Width and height come first, then the samples row by row, all as 32-bit integers in host
    // byte order.
    int32_t wh[2] = {f.width, f.height};
    e.write((const char*)wh, 8);
    for (int r = 0; r < f.height; ++r) for (int c = 0; c < f.width; ++c) { uint32_t v = f.value(r, c); e.write((const char*)&v, 4); }
  }
}
