// The fingerprint template format, from the picture to the comparison: smoothing, the foreground
// block mask, ridge orientation, thinning, minutiae, encoding, and the score of two templates. It stays one file
// because every step shares the format's block grid, planes and constants: a change to the format
// is a change here and nowhere else.
#include "hardware/FingerTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hardware::finger {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Orientation is measured on cells of kCell × kCell pixels.
constexpr int kCell = 8;
constexpr int kCellsX = kImageWidth / kCell;
constexpr int kCellsY = kImageHeight / kCell;

// A block counts as finger when its grey values spread at least this much.
constexpr double kForegroundSpread = 20.0;
// Minutiae closer than this to each other come from noise or broken ridges.
constexpr double kClusterDistance = 8.0;
// Most minutiae a template keeps (4 + 36 + 4 × 110 = 480 bytes).
constexpr int kMaxMinutiae = 110;
// A press is kept with at least this share of finger blocks and this many minutiae.
constexpr int kMinForegroundBlocks = kBlocksX * kBlocksY / 4;
constexpr int kMinMinutiae = 12;

constexpr std::uint8_t kVersion = 1;
constexpr int kHeaderSize = 4;
constexpr int kMaskSize = (kBlocksX * kBlocksY + 7) / 8;
constexpr int kMinutiaSize = 4;

// Alignment search: rotations up to ±kMaxTurn, bins of kTurnBin radians and kShiftBin pixels.
constexpr double kMaxTurn = 35.0 * kPi / 180.0;
constexpr double kTurnBin = 5.0 * kPi / 180.0;
constexpr int kTurnBins = 14;
constexpr int kShiftBin = 8;
constexpr int kShiftBinsX = 2 * kImageWidth / kShiftBin;
constexpr int kShiftBinsY = 2 * kImageHeight / kShiftBin;
// Two minutiae pair up when this close after alignment.
constexpr double kPairDistance = 9.0;
constexpr double kPairTurn = 22.0 * kPi / 180.0;
// The agreement (shared minutiae paired, squared over those each press shows) that scores 80.
constexpr double kAgreementAt80 = 0.36;
// The strongest alignments tried per comparison.
constexpr std::size_t kPeaksTried = 4;
// Fewest pairs of minutiae voting for a motion (around its bin) for it to be tried.
constexpr int kMinSupport = 5;

using Plane = std::vector<float>;

// A binomial 5-tap blur in both directions.
Plane smoothed(const std::uint8_t *image)
{
    static constexpr float kTaps[5] = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
    Plane across(kImageSize);
    Plane out(kImageSize);
    for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k) {
                const int xx = std::clamp(x + k, 0, kImageWidth - 1);
                sum += kTaps[k + 2] * image[y * kImageWidth + xx];
            }
            across[y * kImageWidth + x] = sum;
        }
    }
    for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k) {
                const int yy = std::clamp(y + k, 0, kImageHeight - 1);
                sum += kTaps[k + 2] * across[yy * kImageWidth + x];
            }
            out[y * kImageWidth + x] = sum;
        }
    }
    return out;
}

// Mean over the square of the given radius around each pixel (clipped at the edges).
Plane boxMean(const Plane &plane, int radius)
{
    std::vector<double> integral((kImageWidth + 1) * (kImageHeight + 1), 0.0);
    for (int y = 0; y < kImageHeight; ++y) {
        double row = 0;
        for (int x = 0; x < kImageWidth; ++x) {
            row += plane[y * kImageWidth + x];
            integral[(y + 1) * (kImageWidth + 1) + x + 1] = integral[y * (kImageWidth + 1) + x + 1] + row;
        }
    }
    Plane out(kImageSize);
    for (int y = 0; y < kImageHeight; ++y) {
        const int y0 = std::max(0, y - radius);
        const int y1 = std::min(kImageHeight, y + radius + 1);
        for (int x = 0; x < kImageWidth; ++x) {
            const int x0 = std::max(0, x - radius);
            const int x1 = std::min(kImageWidth, x + radius + 1);
            const double sum = integral[y1 * (kImageWidth + 1) + x1] - integral[y0 * (kImageWidth + 1) + x1] -
                               integral[y1 * (kImageWidth + 1) + x0] + integral[y0 * (kImageWidth + 1) + x0];
            out[y * kImageWidth + x] = float(sum / double((x1 - x0) * (y1 - y0)));
        }
    }
    return out;
}

using BlockMap = std::array<bool, kBlocksX * kBlocksY>;

int neighbourCount(const BlockMap &map, int bx, int by)
{
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int x = bx + dx;
            const int y = by + dy;
            if (x >= 0 && y >= 0 && x < kBlocksX && y < kBlocksY && map[y * kBlocksX + x])
                ++count;
        }
    }
    return count;
}

// Finger blocks: enough spread of grey values, without isolated blocks or holes.
BlockMap foreground(const Plane &plane)
{
    BlockMap raw{};
    for (int by = 0; by < kBlocksY; ++by) {
        for (int bx = 0; bx < kBlocksX; ++bx) {
            double sum = 0;
            double squares = 0;
            for (int y = by * kBlock; y < (by + 1) * kBlock; ++y) {
                for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
                    const double v = plane[y * kImageWidth + x];
                    sum += v;
                    squares += v * v;
                }
            }
            const double n = kBlock * kBlock;
            const double variance = squares / n - (sum / n) * (sum / n);
            raw[by * kBlocksX + bx] = variance > kForegroundSpread * kForegroundSpread;
        }
    }
    BlockMap kept{};
    for (int by = 0; by < kBlocksY; ++by)
        for (int bx = 0; bx < kBlocksX; ++bx)
            kept[by * kBlocksX + bx] =
                raw[by * kBlocksX + bx] ? neighbourCount(raw, bx, by) >= 3 : neighbourCount(raw, bx, by) >= 6;
    return kept;
}

// Finger blocks whose eight neighbours are finger too: minutiae near the edge of the print are
// where the ridges are cut off, not where they end.
BlockMap interior(const BlockMap &map)
{
    BlockMap inner{};
    for (int by = 0; by < kBlocksY; ++by)
        for (int bx = 0; bx < kBlocksX; ++bx)
            inner[by * kBlocksX + bx] = map[by * kBlocksX + bx] && neighbourCount(map, bx, by) == 8;
    return inner;
}

// Ridge orientation per cell, in [0, π), from the averaged squared gradients.
std::vector<double> orientations(const Plane &plane)
{
    Plane gx(kImageSize, 0.f);
    Plane gy(kImageSize, 0.f);
    for (int y = 1; y < kImageHeight - 1; ++y) {
        for (int x = 1; x < kImageWidth - 1; ++x) {
            const auto p = [&](int dx, int dy) { return plane[(y + dy) * kImageWidth + x + dx]; };
            gx[y * kImageWidth + x] = (p(1, -1) + 2 * p(1, 0) + p(1, 1)) - (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1));
            gy[y * kImageWidth + x] = (p(-1, 1) + 2 * p(0, 1) + p(1, 1)) - (p(-1, -1) + 2 * p(0, -1) + p(1, -1));
        }
    }
    std::vector<double> c(kCellsX * kCellsY);
    std::vector<double> s(kCellsX * kCellsY);
    for (int cy = 0; cy < kCellsY; ++cy) {
        for (int cx = 0; cx < kCellsX; ++cx) {
            double xx = 0;
            double yy = 0;
            double xy = 0;
            const int x0 = std::max(0, cx * kCell - kCell / 2);
            const int x1 = std::min(kImageWidth, (cx + 1) * kCell + kCell / 2);
            const int y0 = std::max(0, cy * kCell - kCell / 2);
            const int y1 = std::min(kImageHeight, (cy + 1) * kCell + kCell / 2);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const double a = gx[y * kImageWidth + x];
                    const double b = gy[y * kImageWidth + x];
                    xx += a * a;
                    yy += b * b;
                    xy += a * b;
                }
            }
            c[cy * kCellsX + cx] = xx - yy;
            s[cy * kCellsX + cx] = 2 * xy;
        }
    }
    std::vector<double> angles(kCellsX * kCellsY);
    for (int cy = 0; cy < kCellsY; ++cy) {
        for (int cx = 0; cx < kCellsX; ++cx) {
            double sc = 0;
            double ss = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = std::clamp(cx + dx, 0, kCellsX - 1);
                    const int y = std::clamp(cy + dy, 0, kCellsY - 1);
                    sc += c[y * kCellsX + x];
                    ss += s[y * kCellsX + x];
                }
            }
            double ridge = 0.5 * std::atan2(ss, sc) + kPi / 2;
            ridge = std::fmod(ridge, kPi);
            if (ridge < 0)
                ridge += kPi;
            angles[cy * kCellsX + cx] = ridge;
        }
    }
    return angles;
}

// Zhang–Suen thinning of a binary picture (1 = ridge) down to one-pixel lines.
void thin(std::vector<std::uint8_t> &pixels)
{
    const auto at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight)
            return 0;
        return pixels[y * kImageWidth + x];
    };
    std::vector<int> removal;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            removal.clear();
            for (int y = 0; y < kImageHeight; ++y) {
                for (int x = 0; x < kImageWidth; ++x) {
                    if (!pixels[y * kImageWidth + x])
                        continue;
                    const int p[8] = {at(x, y - 1), at(x + 1, y - 1), at(x + 1, y), at(x + 1, y + 1),
                                      at(x, y + 1), at(x - 1, y + 1), at(x - 1, y), at(x - 1, y - 1)};
                    int neighbours = 0;
                    int transitions = 0;
                    for (int i = 0; i < 8; ++i) {
                        neighbours += p[i];
                        if (!p[i] && p[(i + 1) % 8])
                            ++transitions;
                    }
                    if (neighbours < 2 || neighbours > 6 || transitions != 1)
                        continue;
                    if (pass == 0 && ((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])))
                        continue;
                    if (pass == 1 && ((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6])))
                        continue;
                    removal.push_back(y * kImageWidth + x);
                }
            }
            for (int index : removal)
                pixels[index] = 0;
            changed = changed || !removal.empty();
        }
    }
}

// Angles of templates are kept in steps of π/256; turns between two of them are whole steps.
constexpr double kAngleStep = kPi / 256.0;
constexpr int kSteps = 256;

std::uint8_t angleSteps(double angle)
{
    return std::uint8_t(int(std::lround(angle / kPi * 256.0)) & 0xff);
}

// The turn from angle step a to angle step b, as orientations: in (−128, 128] steps.
int turnSteps(std::uint8_t a, std::uint8_t b)
{
    int turn = (int(b) - int(a)) & (kSteps - 1);
    return turn > kSteps / 2 ? turn - kSteps : turn;
}

double wrapHalfTurn(double angle)
{
    // Orientations are defined modulo π: a difference of less than 3π/2 either way comes back
    // into (−π/2, π/2].
    if (angle > kPi / 2)
        angle -= kPi;
    else if (angle <= -kPi / 2)
        angle += kPi;
    return angle;
}

// Per turn in steps (index turn + 128): its cosine, sine and bin of the alignment search (−1 when
// the turn lies beyond kMaxTurn).
struct TurnTables {
    std::array<double, kSteps + 1> cosine{};
    std::array<double, kSteps + 1> sine{};
    std::array<int, kSteps + 1> bin{};
    // The largest turn in steps that has a bin.
    int widest = 0;

    TurnTables()
    {
        for (int turn = -kSteps / 2; turn <= kSteps / 2; ++turn) {
            const double radians = turn * kAngleStep;
            cosine[std::size_t(turn + kSteps / 2)] = std::cos(radians);
            sine[std::size_t(turn + kSteps / 2)] = std::sin(radians);
            bin[std::size_t(turn + kSteps / 2)] =
                std::abs(radians) >= kMaxTurn ? -1 : std::clamp(int((radians + kMaxTurn) / kTurnBin), 0, kTurnBins - 1);
            if (bin[std::size_t(turn + kSteps / 2)] >= 0)
                widest = std::max(widest, turn);
        }
    }
};

const TurnTables &turnTables()
{
    static const TurnTables tables;
    return tables;
}

struct Alignment {
    double turn = 0;
    double dx = 0;
    double dy = 0;
};

// One vote of the alignment search: the bin and the pair of minutiae that cast it.
struct Vote {
    int bin;
    std::int16_t t, y, x;
    int i, j;
};

// A vote whose neighbourhood holds enough votes to be tried, with their number.
struct Strong {
    int weight;
    std::size_t vote;
};

// The bins in blocks of 2 × 2 × 2.
constexpr int kBlocksT = (kTurnBins + 1) / 2;
constexpr int kBlocksShiftY = (kShiftBinsY + 1) / 2;
constexpr int kBlocksShiftX = (kShiftBinsX + 1) / 2;
constexpr int kBlockBins = kBlocksT * kBlocksShiftY * kBlocksShiftX;

int blockOf(int t, int y, int x)
{
    return (t * kBlocksShiftY + y) * kBlocksShiftX + x;
}

struct Candidate {
    double distance;
    int i;
    int j;
};

// What one comparison works in, kept per thread so that comparisons allocate nothing.
struct Scratch {
    std::vector<std::uint16_t> accumulator =
        std::vector<std::uint16_t>(std::size_t(kTurnBins) * kShiftBinsX * kShiftBinsY, 0);
    std::vector<std::uint16_t> blocks = std::vector<std::uint16_t>(std::size_t(kBlockBins), 0);
    std::vector<Vote> votes;
    std::vector<Strong> strong;
    std::vector<std::pair<int, int>> voters;
    std::vector<std::pair<int, int>> pairs;
    std::vector<Candidate> candidates;
    std::vector<std::uint8_t> usedA;
    std::vector<std::uint8_t> usedB;
};

Scratch &scratch()
{
    static thread_local Scratch s;
    return s;
}

bool maskHas(const BlockMask &mask, double x, double y)
{
    if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight)
        return false;
    const int index = int(y) / kBlock * kBlocksX + int(x) / kBlock;
    return (mask[std::size_t(index / 8)] >> (index % 8)) & 1;
}

// Pairs of minutiae that agree after the alignment, greedily nearest first (ties in the order of
// the minutiae). The probe's grid gives the minutiae of b near each placed minutia of a.
void pairUp(const Prepared &a, const Probe &b, const Alignment &al, Scratch &s)
{
    s.candidates.clear();
    const double c = std::cos(al.turn);
    const double sn = std::sin(al.turn);
    const Prepared &pb = b.minutiae;
    for (int i = 0; i < a.count(); ++i) {
        const double x = c * a.x[std::size_t(i)] - sn * a.y[std::size_t(i)] + al.dx;
        const double y = sn * a.x[std::size_t(i)] + c * a.y[std::size_t(i)] + al.dy;
        // The cells of the probe's grid around the place, clamped as the grid clamps its minutiae.
        const auto cell = [](double v, int cells) { return v < 0 ? 0 : std::min(cells - 1, int(v / Probe::kCell)); };
        const int cx0 = cell(x - kPairDistance, Probe::kCellsX);
        const int cx1 = cell(x + kPairDistance, Probe::kCellsX);
        const int cy0 = cell(y - kPairDistance, Probe::kCellsY);
        const int cy1 = cell(y + kPairDistance, Probe::kCellsY);
        for (int cy = cy0; cy <= cy1; ++cy) {
            for (int cx = cx0; cx <= cx1; ++cx) {
                const std::size_t here = std::size_t(cy * Probe::kCellsX + cx);
                for (int k = b.cellStart[here]; k < b.cellStart[here + 1]; ++k) {
                    const int j = b.inCell[std::size_t(k)];
                    const double ddx = pb.x[std::size_t(j)] - x;
                    const double ddy = pb.y[std::size_t(j)] - y;
                    const double squared = ddx * ddx + ddy * ddy;
                    if (squared > kPairDistance * kPairDistance)
                        continue;
                    const double off = wrapHalfTurn(
                        turnSteps(a.angle[std::size_t(i)], pb.angle[std::size_t(j)]) * kAngleStep - al.turn);
                    if (std::abs(off) > kPairTurn)
                        continue;
                    s.candidates.push_back({squared, i, j});
                }
            }
        }
    }
    std::sort(s.candidates.begin(), s.candidates.end(), [](const Candidate &l, const Candidate &r) {
        return l.distance != r.distance ? l.distance < r.distance : (l.i != r.i ? l.i < r.i : l.j < r.j);
    });
    s.usedA.assign(std::size_t(a.count()), 0);
    s.usedB.assign(std::size_t(pb.count()), 0);
    s.pairs.clear();
    for (const Candidate &candidate : s.candidates) {
        if (s.usedA[std::size_t(candidate.i)] || s.usedB[std::size_t(candidate.j)])
            continue;
        s.usedA[std::size_t(candidate.i)] = 1;
        s.usedB[std::size_t(candidate.j)] = 1;
        s.pairs.emplace_back(candidate.i, candidate.j);
    }
}

// The rigid motion that best carries the paired minutiae of a onto those of b (least squares).
Alignment fitted(const Prepared &a, const Prepared &b, const std::vector<std::pair<int, int>> &pairs,
                 const Alignment &start)
{
    if (pairs.size() < 2)
        return start;
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (const auto &[i, j] : pairs) {
        ax += a.x[std::size_t(i)];
        ay += a.y[std::size_t(i)];
        bx += b.x[std::size_t(j)];
        by += b.y[std::size_t(j)];
    }
    const double n = double(pairs.size());
    ax /= n;
    ay /= n;
    bx /= n;
    by /= n;
    double cross = 0;
    double dot = 0;
    for (const auto &[i, j] : pairs) {
        const double px = a.x[std::size_t(i)] - ax;
        const double py = a.y[std::size_t(i)] - ay;
        const double qx = b.x[std::size_t(j)] - bx;
        const double qy = b.y[std::size_t(j)] - by;
        dot += px * qx + py * qy;
        cross += px * qy - py * qx;
    }
    Alignment al;
    al.turn = std::atan2(cross, dot);
    if (std::abs(al.turn) > kMaxTurn)
        return start;
    const double c = std::cos(al.turn);
    const double s = std::sin(al.turn);
    al.dx = bx - (c * ax - s * ay);
    al.dy = by - (s * ax + c * ay);
    return al;
}

// Keeps at most count minutiae, those nearest the middle of the print, where presses overlap most.
void keepMiddle(std::vector<Minutia> &minutiae, int count)
{
    if (int(minutiae.size()) <= count)
        return;
    double cx = 0, cy = 0;
    for (const Minutia &m : minutiae) {
        cx += m.x;
        cy += m.y;
    }
    cx /= double(minutiae.size());
    cy /= double(minutiae.size());
    const auto distance = [&](const Minutia &m) { return (m.x - cx) * (m.x - cx) + (m.y - cy) * (m.y - cy); };
    std::stable_sort(minutiae.begin(), minutiae.end(),
                     [&](const Minutia &l, const Minutia &r) { return distance(l) < distance(r); });
    minutiae.resize(std::size_t(count));
}

} // namespace

bool Features::inForeground(double x, double y) const
{
    if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight)
        return false;
    const int index = int(y) / kBlock * kBlocksX + int(x) / kBlock;
    return (mask[index / 8] >> (index % 8)) & 1;
}

Features extract(const std::uint8_t *image)
{
    Features features;
    const Plane plane = smoothed(image);
    const BlockMap fore = foreground(plane);
    const BlockMap inner = interior(fore);
    for (int i = 0; i < kBlocksX * kBlocksY; ++i) {
        if (fore[i]) {
            features.mask[i / 8] |= std::uint8_t(1u << (i % 8));
            ++features.foregroundBlocks;
        }
    }
    if (features.foregroundBlocks == 0)
        return features;

    // Ridges are the pixels darker than their surroundings, inside the finger.
    const Plane mean = boxMean(plane, 7);
    std::vector<std::uint8_t> ridge(kImageSize, 0);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            if (fore[y / kBlock * kBlocksX + x / kBlock])
                ridge[y * kImageWidth + x] = plane[y * kImageWidth + x] < mean[y * kImageWidth + x];
    // A majority vote over each 3 × 3 neighbourhood removes specks and pinholes.
    std::vector<std::uint8_t> cleaned(kImageSize, 0);
    for (int y = 1; y < kImageHeight - 1; ++y) {
        for (int x = 1; x < kImageWidth - 1; ++x) {
            int votes = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    votes += ridge[(y + dy) * kImageWidth + x + dx];
            cleaned[y * kImageWidth + x] = votes >= 5;
        }
    }
    thin(cleaned);

    const std::vector<double> angles = orientations(plane);
    std::vector<Minutia> found;
    for (int y = 1; y < kImageHeight - 1; ++y) {
        for (int x = 1; x < kImageWidth - 1; ++x) {
            if (!cleaned[y * kImageWidth + x] || !inner[y / kBlock * kBlocksX + x / kBlock])
                continue;
            const auto at = [&](int dx, int dy) { return int(cleaned[(y + dy) * kImageWidth + x + dx]); };
            const int p[8] = {at(0, -1), at(1, -1), at(1, 0), at(1, 1), at(0, 1), at(-1, 1), at(-1, 0), at(-1, -1)};
            int crossings = 0;
            for (int i = 0; i < 8; ++i)
                crossings += std::abs(p[i] - p[(i + 1) % 8]);
            crossings /= 2;
            if (crossings != 1 && crossings != 3)
                continue;
            Minutia minutia;
            minutia.x = x;
            minutia.y = y;
            minutia.bifurcation = crossings == 3;
            minutia.angle = angles[(y / kCell) * kCellsX + x / kCell];
            found.push_back(minutia);
        }
    }
    // Minutiae in clusters are specks, spurs and breaks of one ridge: all of them go.
    std::vector<bool> crowded(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            const double dx = found[i].x - found[j].x;
            const double dy = found[i].y - found[j].y;
            if (dx * dx + dy * dy < kClusterDistance * kClusterDistance) {
                crowded[i] = true;
                crowded[j] = true;
            }
        }
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!crowded[i])
            features.minutiae.push_back(found[i]);
    keepMiddle(features.minutiae, kMaxMinutiae);
    return features;
}

bool goodQuality(const Features &features)
{
    return features.foregroundBlocks >= kMinForegroundBlocks && int(features.minutiae.size()) >= kMinMinutiae;
}

std::vector<std::uint8_t> encode(const Features &features, int maxBytes)
{
    std::vector<Minutia> minutiae = features.minutiae;
    keepMiddle(minutiae, std::clamp((maxBytes - kHeaderSize - kMaskSize) / kMinutiaSize, 0, kMaxMinutiae));
    const int count = int(minutiae.size());
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(kHeaderSize + kMaskSize + count * kMinutiaSize));
    out.push_back('F');
    out.push_back('T');
    out.push_back(kVersion);
    out.push_back(std::uint8_t(count));
    out.insert(out.end(), features.mask.begin(), features.mask.end());
    for (int i = 0; i < count; ++i) {
        const Minutia &m = minutiae[std::size_t(i)];
        const int angle = int(std::lround(m.angle / kPi * 256.0)) & 0xff;
        out.push_back(std::uint8_t(m.x));
        out.push_back(std::uint8_t(m.y & 0xff));
        out.push_back(std::uint8_t(((m.y >> 8) & 1) | (m.bifurcation ? 2 : 0)));
        out.push_back(std::uint8_t(angle));
    }
    return out;
}

bool decode(const std::uint8_t *data, int size, Features *features)
{
    if (!data || size < kHeaderSize + kMaskSize || data[0] != 'F' || data[1] != 'T' || data[2] != kVersion)
        return false;
    const int count = data[3];
    if (count > kMaxMinutiae || size < kHeaderSize + kMaskSize + count * kMinutiaSize)
        return false;
    Features out;
    std::copy(data + kHeaderSize, data + kHeaderSize + kMaskSize, out.mask.begin());
    for (int i = 0; i < kBlocksX * kBlocksY; ++i)
        out.foregroundBlocks += (out.mask[i / 8] >> (i % 8)) & 1;
    const std::uint8_t *p = data + kHeaderSize + kMaskSize;
    for (int i = 0; i < count; ++i, p += kMinutiaSize) {
        Minutia m;
        m.x = p[0];
        m.y = p[1] | ((p[2] & 1) << 8);
        m.bifurcation = p[2] & 2;
        m.angle = p[3] * kPi / 256.0;
        if (m.y >= kImageHeight || (p[2] & ~3))
            return false;
        out.minutiae.push_back(m);
    }
    *features = std::move(out);
    return true;
}

Prepared::Prepared(const Features &features) : mask(features.mask)
{
    x.reserve(features.minutiae.size());
    y.reserve(features.minutiae.size());
    angle.reserve(features.minutiae.size());
    for (const Minutia &m : features.minutiae) {
        x.push_back(m.x);
        y.push_back(m.y);
        angle.push_back(angleSteps(m.angle));
        kind.push_back(m.bifurcation ? 1 : 0);
    }
}

Probe::Probe(Prepared prepared)
{
    // Sorted by kind and angle, the minutiae that can vote with one of the other press lie
    // together.
    std::vector<int> order(std::size_t(prepared.count()));
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    const auto key = [&](int k) { return prepared.kind[std::size_t(k)] * 256 + prepared.angle[std::size_t(k)]; };
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) { return key(l) < key(r); });
    minutiae.mask = prepared.mask;
    for (int k : order) {
        minutiae.x.push_back(prepared.x[std::size_t(k)]);
        minutiae.y.push_back(prepared.y[std::size_t(k)]);
        minutiae.angle.push_back(prepared.angle[std::size_t(k)]);
        minutiae.kind.push_back(prepared.kind[std::size_t(k)]);
    }
    int first = 0;
    for (int kind = 0; kind < 2; ++kind) {
        for (int angle = 0; angle <= 256; ++angle) {
            while (first < minutiae.count() && key(order[std::size_t(first)]) < kind * 256 + angle)
                ++first;
            fromAngle[std::size_t(kind)][std::size_t(angle)] = first;
        }
    }

    const auto cellOf = [](double x, double y) {
        return (y < 0 ? 0 : std::min(kCellsY - 1, int(y / kCell))) * kCellsX +
               (x < 0 ? 0 : std::min(kCellsX - 1, int(x / kCell)));
    };
    cellStart.fill(0);
    for (int j = 0; j < minutiae.count(); ++j)
        ++cellStart[std::size_t(cellOf(minutiae.x[std::size_t(j)], minutiae.y[std::size_t(j)])) + 1];
    for (std::size_t cell = 1; cell < cellStart.size(); ++cell)
        cellStart[cell] += cellStart[cell - 1];
    inCell.resize(std::size_t(minutiae.count()));
    std::array<int, kCellsX * kCellsY> next{};
    for (std::size_t cell = 0; cell < next.size(); ++cell)
        next[cell] = cellStart[cell];
    for (int j = 0; j < minutiae.count(); ++j)
        inCell[std::size_t(next[std::size_t(cellOf(minutiae.x[std::size_t(j)], minutiae.y[std::size_t(j)]))]++)] = j;
}

bool prepare(const std::uint8_t *data, int size, Prepared *prepared)
{
    Features features;
    if (!decode(data, size, &features))
        return false;
    *prepared = Prepared(features);
    return true;
}

int similarity(const Prepared &a, const Probe &probe)
{
    const Prepared &b = probe.minutiae;
    const int na = a.count();
    const int nb = b.count();
    if (na < 4 || nb < 4)
        return 0;
    Scratch &s = scratch();
    const TurnTables &tables = turnTables();

    // Every pair of minutiae of one kind proposes a rigid motion; the motions many pairs agree on
    // are tried. Pairs whose angles differ by more than the largest turn propose none: the
    // minutiae of b of the kind and within the angles of a minutia of a lie in one or two runs of
    // the probe.
    s.votes.clear();
    for (int i = 0; i < na; ++i) {
        const double ax = a.x[std::size_t(i)];
        const double ay = a.y[std::size_t(i)];
        const std::array<int, 257> &from = probe.fromAngle[a.kind[std::size_t(i)] ? 1 : 0];
        const int low = a.angle[std::size_t(i)] - tables.widest;
        const int high = a.angle[std::size_t(i)] + tables.widest;
        std::array<std::pair<int, int>, 2> runs{};
        if (low < 0)
            runs = {{{from[std::size_t(low + kSteps)], from[kSteps]}, {from[0], from[std::size_t(high + 1)]}}};
        else if (high >= kSteps)
            runs = {{{from[std::size_t(low)], from[kSteps]}, {from[0], from[std::size_t(high + 1 - kSteps)]}}};
        else
            runs = {{{from[std::size_t(low)], from[std::size_t(high + 1)]}, {0, 0}}};
        for (const auto &[first, end] : runs)
            for (int j = first; j < end; ++j) {
                const std::size_t turn =
                    std::size_t(turnSteps(a.angle[std::size_t(i)], b.angle[std::size_t(j)]) + kSteps / 2);
                const int t = tables.bin[turn];
                if (t < 0)
                    continue;
                const double c = tables.cosine[turn];
                const double sn = tables.sine[turn];
                const double dx = b.x[std::size_t(j)] - (c * ax - sn * ay);
                const double dy = b.y[std::size_t(j)] - (sn * ax + c * ay);
                const double shiftX = (dx + kImageWidth) / kShiftBin;
                const double shiftY = (dy + kImageHeight) / kShiftBin;
                if (shiftX < 0 || shiftY < 0 || shiftX >= kShiftBinsX || shiftY >= kShiftBinsY)
                    continue;
                const int x = int(shiftX);
                const int y = int(shiftY);
                const int bin = (t * kShiftBinsY + y) * kShiftBinsX + x;
                ++s.blocks[std::size_t(blockOf(t / 2, y / 2, x / 2))];
                s.votes.push_back({bin, std::int16_t(t), std::int16_t(y), std::int16_t(x), i, j});
            }
    }
    // The weight of a vote: the votes in its neighbourhood of bins (3 × 3 × 3). Only motions
    // backed by kMinSupport votes are tried; the counts per block of 2 × 2 × 2 bins bound a
    // neighbourhood's weight from above (it lies within 2 × 2 × 2 blocks) and spare counting it
    // exactly where the bound is already too low.
    s.strong.clear();
    bool counted = false;
    for (std::size_t k = 0; k < s.votes.size(); ++k) {
        const Vote &vote = s.votes[k];
        const int t0 = std::max(0, vote.t - 1) / 2, t1 = std::min(kTurnBins - 1, vote.t + 1) / 2;
        const int y0 = std::max(0, vote.y - 1) / 2, y1 = std::min(kShiftBinsY - 1, vote.y + 1) / 2;
        const int x0 = std::max(0, vote.x - 1) / 2, x1 = std::min(kShiftBinsX - 1, vote.x + 1) / 2;
        int bound = 0;
        for (int t = t0; t <= t1; ++t)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    bound += s.blocks[std::size_t(blockOf(t, y, x))];
        if (bound < kMinSupport)
            continue;
        if (!counted) {
            for (const Vote &other : s.votes)
                ++s.accumulator[std::size_t(other.bin)];
            counted = true;
        }
        int weight = 0;
        for (int tt = std::max(0, vote.t - 1); tt <= std::min(kTurnBins - 1, vote.t + 1); ++tt)
            for (int yy = std::max(0, vote.y - 1); yy <= std::min(kShiftBinsY - 1, vote.y + 1); ++yy) {
                const std::uint16_t *row = &s.accumulator[std::size_t((tt * kShiftBinsY + yy) * kShiftBinsX)];
                for (int xx = std::max(0, vote.x - 1); xx <= std::min(kShiftBinsX - 1, vote.x + 1); ++xx)
                    weight += row[xx];
            }
        if (weight >= kMinSupport)
            s.strong.push_back({weight, k});
    }
    for (const Vote &vote : s.votes) {
        if (counted)
            s.accumulator[std::size_t(vote.bin)] = 0;
        s.blocks[std::size_t(blockOf(vote.t / 2, vote.y / 2, vote.x / 2))] = 0;
    }

    // The strongest neighbourhoods, best first (the lower bin on a tie), each at least one bin
    // away from those tried before.
    const auto near = [](const Vote &l, const Vote &r) {
        return std::abs(l.t - r.t) <= 1 && std::abs(l.y - r.y) <= 1 && std::abs(l.x - r.x) <= 1;
    };
    double best = 0;
    std::array<std::size_t, kPeaksTried> tried{};
    std::size_t triedCount = 0;
    while (triedCount < kPeaksTried) {
        std::size_t peak = s.votes.size();
        int peakWeight = 0;
        for (const Strong &strong : s.strong) {
            if (peak < s.votes.size() &&
                (strong.weight < peakWeight ||
                 (strong.weight == peakWeight && s.votes[strong.vote].bin >= s.votes[peak].bin)))
                continue;
            bool taken = false;
            for (std::size_t n = 0; n < triedCount && !taken; ++n)
                taken = near(s.votes[tried[n]], s.votes[strong.vote]);
            if (!taken) {
                peak = strong.vote;
                peakWeight = strong.weight;
            }
        }
        if (peak == s.votes.size())
            break;
        tried[triedCount++] = peak;
        const Vote &top = s.votes[peak];
        // The motion of the pairs that voted around the peak.
        s.voters.clear();
        for (const Vote &vote : s.votes)
            if (near(vote, top))
                s.voters.emplace_back(vote.i, vote.j);
        Alignment start;
        start.turn = (top.t + 0.5) * kTurnBin - kMaxTurn;
        start.dx = (top.x + 0.5) * kShiftBin - kImageWidth;
        start.dy = (top.y + 0.5) * kShiftBin - kImageHeight;
        Alignment al = fitted(a, b, s.voters, start);
        pairUp(a, probe, al, s);
        for (int round = 0; round < 2 && s.pairs.size() >= 3; ++round) {
            al = fitted(a, b, s.pairs, al);
            pairUp(a, probe, al, s);
        }
        // Only minutiae that lie where the other press shows the finger could have a partner.
        const double c = std::cos(al.turn);
        const double sn = std::sin(al.turn);
        int shownA = 0;
        for (int i = 0; i < na; ++i) {
            const double px = c * a.x[std::size_t(i)] - sn * a.y[std::size_t(i)] + al.dx;
            const double py = sn * a.x[std::size_t(i)] + c * a.y[std::size_t(i)] + al.dy;
            shownA += maskHas(b.mask, px, py);
        }
        int shownB = 0;
        for (int j = 0; j < nb; ++j) {
            const double ux = b.x[std::size_t(j)] - al.dx;
            const double uy = b.y[std::size_t(j)] - al.dy;
            shownB += maskHas(a.mask, c * ux + sn * uy, -sn * ux + c * uy);
        }
        const double matched = double(s.pairs.size());
        const double ratio = matched * matched / double(std::max(shownA, 8) * std::max(shownB, 8));
        best = std::max(best, std::min(1.0, ratio) * std::min(1.0, matched / 12.0));
    }
    // Presses of one finger agree on about half or more of what they share (0.46 and up on the
    // generated fingers), different fingers on a few minutiae by chance (below 0.28): 80 lies
    // at kAgreementAt80, with the scale linear on either side.
    const double score = best <= kAgreementAt80 ? 80.0 * best / kAgreementAt80
                                                : 80.0 + 20.0 * (best - kAgreementAt80) / (1.0 - kAgreementAt80);
    return std::clamp(int(std::floor(score)), 0, 100);
}

int similarity(const Features &a, const Features &b)
{
    return similarity(Prepared(a), Probe(Prepared(b)));
}

int similarity(const std::uint8_t *a, int sizeA, const std::uint8_t *b, int sizeB)
{
    Prepared pa;
    Prepared pb;
    if (!prepare(a, sizeA, &pa) || !prepare(b, sizeB, &pb))
        return 0;
    return similarity(pa, Probe(std::move(pb)));
}

} // namespace hardware::finger
