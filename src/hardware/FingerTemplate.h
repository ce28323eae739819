#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hardware::finger {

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

// Foreground blocks, one bit each, row by row.
using BlockMask = std::array<std::uint8_t, (kBlocksX * kBlocksY + 7) / 8>;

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
    BlockMask mask{};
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

// A template read for comparing: its minutiae with their angles in steps of π/256 (as templates
// keep them) and kinds (1 for a bifurcation), and its block mask. Reading once saves the reading on
// every comparison.
struct Prepared {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::uint8_t> angle;
    std::vector<std::uint8_t> kind;
    BlockMask mask{};

    Prepared() = default;
    explicit Prepared(const Features &features);
    int count() const { return int(x.size()); }
};
// Reads a template for comparing; false for anything that is not one.
bool prepare(const std::uint8_t *data, int size, Prepared *prepared);

// The press being looked for, compared with many templates: its minutiae sorted into cells of the
// picture, so that a comparison finds the minutiae near a place without looking at all of them.
struct Probe {
    static constexpr int kCell = 16;
    static constexpr int kCellsX = kImageWidth / kCell;
    static constexpr int kCellsY = kImageHeight / kCell;

    // The minutiae by kind, then by angle.
    Prepared minutiae;
    // Per kind, the first minutia of that kind with an angle of at least a steps, for a from 0
    // to 256 (at 256: the end of the kind).
    std::array<std::array<int, 257>, 2> fromAngle{};
    // The minutiae of cell c are inCell[cellStart[c]] up to inCell[cellStart[c + 1]].
    std::array<int, kCellsX * kCellsY + 1> cellStart{};
    std::vector<int> inCell;

    explicit Probe(Prepared prepared);
};

// similarity(stored, probe) on the prepared forms: the very same score as on the templates, so that
// a walk over prepared templates finds what a walk comparing the templates would.
int similarity(const Prepared &stored, const Probe &probe);

} // namespace hardware::finger
