#pragma once

#include <array>

class QLabel;

namespace hardware {
class FingerEngine;
}

namespace devices {

// Reads the engine's last image into raw and shows it in label (8-bit grey, 256 × 288, scaled
// into the label); a failed read changes nothing.
void showFingerImage(hardware::FingerEngine &engine, std::array<unsigned char, 73728> &raw, QLabel *label);

} // namespace devices
