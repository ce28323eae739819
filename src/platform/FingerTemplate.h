#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform::finger {

// The picture every reader works on: 8-bit grey, kImageHeight rows of kImageWidth pixels, top row
// first, dark ridges on a light ground.
constexpr int kImageWidth = 256;
constexpr int kImageHeight = 288;
constexpr int kImageSize = kImageWidth * kImageHeight;
// Largest template the software engine writes (what zhiwens keeps per person).
constexpr int kTemplateMax = 512;

// Foreground is judged per block of kBlock × kBlock pixels.
constexpr int kBlock = 16;
constexpr int kBlocksX = kImageWidth / kBlock;  // 16
constexpr int kBlocksY = kImageHeight / kBlock; // 18

// A ridge ending or bifurcation: its place, and the ridge orientation there in [0, π).
struct Minutia {
    int x = 0;
    int y = 0;
    double angle = 0;
    bool bifurcation = false;
};

// What a press of a finger leaves for matching.
struct Features {
    std::vector<Minutia> minutiae;
    // Foreground blocks, one bit each, row by row.
    std::array<std::uint8_t, (kBlocksX * kBlocksY + 7) / 8> mask{};
    int foregroundBlocks = 0;

    bool inForeground(double x, double y) const;
};

// Finds the minutiae of a picture of kImageSize bytes.
Features extract(const std::uint8_t *image);
// Whether a press shows enough of a finger to be kept (area and minutiae).
bool goodQuality(const Features &features);

// The template: "FT", a version byte, the minutia count, the block mask, then four bytes per
// minutia. Never longer than maxBytes (at least 40): with less room, the minutiae nearest the
// middle of the print are kept.
std::vector<std::uint8_t> encode(const Features &features, int maxBytes = kTemplateMax);
// Reads a template; false for anything that is not one (any bytes may arrive from the database).
bool decode(const std::uint8_t *data, int size, Features *features);

// Similarity of two presses, 0–100: presses of one finger score above 80, of different fingers
// well below.
int similarity(const Features &a, const Features &b);
// The same on two templates; 0 when either is not a template.
int similarity(const std::uint8_t *a, int sizeA, const std::uint8_t *b, int sizeB);

} // namespace platform::finger
