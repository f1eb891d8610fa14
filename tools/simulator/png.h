// Tiny PNG writer for the node logos the simulator serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::sim {

struct Rgb {
  uint8_t r, g, b;
};

// A width x height image of horizontal stripes of equal height, top to bottom.
std::string stripedPng(int width, int height, const std::vector<Rgb>& stripes);

}  // namespace tavrix::sim
