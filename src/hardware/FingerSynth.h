#pragma once

#include <cstdint>
#include <vector>

namespace hardware::finger {

// Generated fingers for the software reader: each finger number gives one ridge pattern of its
// own (flow, ridge spacing and the places of its ridge endings and forks), and each press number
// a different impression of it (placed, turned and pressed differently, with noise). Pictures are
// kImageWidth × kImageHeight grey bytes, the same on every machine for the same numbers.
std::vector<std::uint8_t> fingerPress(std::uint32_t finger, std::uint32_t press);

} // namespace hardware::finger
