/*
 * Turns a grey fingerprint picture into a short list of ridge endings and forks, packs that list
 * into a byte template, and scores how well two lists agree. extract() blurs the picture, finds
 * the finger area, thins the ridges to lines and keeps the points where a line ends or splits.
 * encode() and decode() carry the result to and from bytes. similarity() lets pairs of points vote
 * for a rotation and shift, refines the strongest few and scores the best. The only state kept
 * between calls is a per-thread vote table, which must be all zero again when similarity()
 * returns.
 */
#include "platform/FingerTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::finger {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Orientation is measured on cells of kCell × kCell pixels.
constexpr int kCell = 8;
// The picture divides evenly, 256 / 8 = 32 cells across and 288 / 8 = 36 down, so x / kCell and y
// / kCell stay inside the grid.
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

// decode() refuses any other value, so raising this makes templates already stored unreadable.
constexpr std::uint8_t kVersion = 1;
constexpr int kHeaderSize = 4;
// 288 blocks need 36 bytes. This must equal the size of Features::mask, because decode() copies
// exactly this many bytes into it.
constexpr int kMaskSize = (kBlocksX * kBlocksY + 7) / 8;
constexpr int kMinutiaSize = 4;

// Alignment search: rotations up to ±kMaxTurn, bins of kTurnBin radians and kShiftBin pixels.
constexpr double kMaxTurn = 35.0 * kPi / 180.0;
constexpr double kTurnBin = 5.0 * kPi / 180.0;
// Must cover the whole range from -35 to +35 degrees: 70 / 5 = 14.
constexpr int kTurnBins = 14;
constexpr int kShiftBin = 8;
// Shifts from -256 to +256 pixels in steps of 8 give 64 bins across; the same sum gives 72 down.
constexpr int kShiftBinsX = 2 * kImageWidth / kShiftBin;
constexpr int kShiftBinsY = 2 * kImageHeight / kShiftBin;
// Two minutiae pair up when this close after alignment.
constexpr double kPairDistance = 9.0;
constexpr double kPairTurn = 22.0 * kPi / 180.0;
// The agreement (shared minutiae paired, squared over those each press shows) that scores 80.
constexpr double kAgreementAt80 = 0.36;

using Plane = std::vector<float>;

// A binomial 5-tap blur in both directions.
Plane smoothed(const std::uint8_t *image)
{
    // The taps add up to 1, so flat areas keep their grey value. Clamping the coordinate repeats
    // the edge pixel beyond the border.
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
    // Summed-area table with an extra row and column of zeros, so windows touching the top or left
    // edge need no special case. Sums can reach 255 × 73728, about 18.8 million, more than a float
    // holds exactly, hence double.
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
            // Four corner lookups give the window's sum, so the cost does not grow with the
            // radius.
            const double sum = integral[y1 * (kImageWidth + 1) + x1] - integral[y0 * (kImageWidth + 1) + x1] -
                               integral[y1 * (kImageWidth + 1) + x0] + integral[y0 * (kImageWidth + 1) + x0];
            // Divides by the clipped area: in a corner with radius 7 that is 8 × 8 = 64 pixels,
            // not 15 × 15.
            out[y * kImageWidth + x] = float(sum / double((x1 - x0) * (y1 - y0)));
        }
    }
    return out;
}

using BlockMap = std::array<bool, kBlocksX * kBlocksY>;

// Places outside the picture count as not set, so a corner block has at most 3 neighbours and any
// other border block at most 5. foreground() and interior() both depend on this.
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
            // Compares the variance with 20 squared, 400, which saves a square root.
            raw[by * kBlocksX + bx] = variance > kForegroundSpread * kForegroundSpread;
        }
    }
    // Decisions read only raw and go into a second map; changing raw in place would make the
    // result depend on the scan order. A hole needs 6 set neighbours to be filled, so one at the
    // picture's border stays open.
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
    // Border blocks can never have eight neighbours, so no minutia is reported within 16 pixels of
    // the picture's edge.
    BlockMap inner{};
    for (int by = 0; by < kBlocksY; ++by)
        for (int bx = 0; bx < kBlocksX; ++bx)
            inner[by * kBlocksX + bx] = map[by * kBlocksX + bx] && neighbourCount(map, bx, by) == 8;
    return inner;
}

// Ridge orientation per cell, in [0, π), from the averaged squared gradients.
std::vector<double> orientations(const Plane &plane)
{
    // The outermost pixels keep a zero gradient, since the 3 × 3 operator needs a neighbour on
    // every side.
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
            // The window reaches half a cell past each side, so neighbouring cells overlap and the
            // orientation changes smoothly.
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
            // These are the parts of a vector at twice the gradient's angle. The two flanks of a
            // ridge have opposite gradients, which would cancel in a plain average but add up once
            // the angle is doubled.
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
            // Halving undoes the doubled angle, and the quarter turn goes from the gradient to the
            // ridge, which runs across it. For a vertical ridge the gradient is horizontal, atan2
            // gives 0 and the result is π/2. The fmod below folds π back to 0.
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
    // Pixels outside the picture read as background, so the border needs no separate handling.
    const auto at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight)
            return 0;
        return pixels[y * kImageWidth + x];
    };
    // Pixels are collected first and cleared after the scan, so each decision in a pass sees the
    // same picture. Clearing at once would wear a ridge away from the side scanned first.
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
                    // The ring runs clockwise from the pixel above: 0 is up, 2 right, 4 down, 6
                    // left. The transition count and both pass tests rely on this order.
                    const int p[8] = {at(x, y - 1), at(x + 1, y - 1), at(x + 1, y), at(x + 1, y + 1),
                                      at(x, y + 1), at(x - 1, y + 1), at(x - 1, y), at(x - 1, y - 1)};
                    int neighbours = 0;
                    int transitions = 0;
                    for (int i = 0; i < 8; ++i) {
                        neighbours += p[i];
                        if (!p[i] && p[(i + 1) % 8])
                            ++transitions;
                    }
                    // Exactly one step from background to ridge around the ring means the
                    // neighbours form one run, so removing the pixel cannot cut a line. Fewer than
                    // 2 neighbours is a line's end, which must stay or lines would shrink away;
                    // more than 6 is the inside of a thick ridge.
                    if (neighbours < 2 || neighbours > 6 || transitions != 1)
                        continue;
                    // The first pass peels the right and lower sides and the second the left and
                    // upper ones, which keeps the line near the middle of the ridge.
                    if (pass == 0 && ((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])))
                        continue;
                    if (pass == 1 && ((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6])))
                        continue;
                    removal.push_back(y * kImageWidth + x);
                }
            }
            for (int index : removal)
                pixels[index] = 0;
            // The loop ends when neither pass removed anything. Pixels are only ever cleared, so
            // it must end.
            changed = changed || !removal.empty();
        }
    }
}

// Example: orientations of 170 and 10 degrees differ by 160, which becomes -20, the short way
// round. After fmod the value is less than π in size, so one correction is enough.
double wrapHalfTurn(double angle)
{
    // Orientations are defined modulo π: the difference lies in (−π/2, π/2].
    angle = std::fmod(angle, kPi);
    if (angle > kPi / 2)
        angle -= kPi;
    else if (angle <= -kPi / 2)
        angle += kPi;
    return angle;
}

// Carries points of the first press onto the second: a rotation by turn in radians, then a shift
// in pixels.
struct Alignment {
    double turn = 0;
    double dx = 0;
    double dy = 0;
};

// Rotates about the picture's corner (0, 0), not its middle, so dx and dy are only meaningful
// together with turn. fitted() and similarity() derive their shifts by the same convention.
void place(const Alignment &al, double x, double y, double *outX, double *outY)
{
    const double c = std::cos(al.turn);
    const double s = std::sin(al.turn);
    *outX = c * x - s * y + al.dx;
    *outY = s * x + c * y + al.dy;
}

// Pairs of minutiae that agree after the alignment, greedily nearest first.
std::vector<std::pair<int, int>> pairUp(const Features &a, const Features &b, const Alignment &al)
{
    struct Candidate {
        double distance;
        int i;
        int j;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < int(a.minutiae.size()); ++i) {
        double x = 0;
        double y = 0;
        place(al, a.minutiae[i].x, a.minutiae[i].y, &x, &y);
        // Rotating the print rotates its ridges too, so the angle must turn along before it is
        // compared.
        const double turned = a.minutiae[i].angle + al.turn;
        for (int j = 0; j < int(b.minutiae.size()); ++j) {
            const double ddx = b.minutiae[j].x - x;
            const double ddy = b.minutiae[j].y - y;
            const double distance = std::sqrt(ddx * ddx + ddy * ddy);
            if (distance > kPairDistance)
                continue;
            // Place and orientation decide; whether the two are endings or bifurcations is not
            // compared.
            if (std::abs(wrapHalfTurn(b.minutiae[j].angle - turned)) > kPairTurn)
                continue;
            candidates.push_back({distance, i, j});
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &l, const Candidate &r) { return l.distance < r.distance; });
    // The flags make the pairing one to one: once the nearest candidate takes a minutia, later
    // candidates with it are skipped.
    std::vector<bool> usedA(a.minutiae.size(), false);
    std::vector<bool> usedB(b.minutiae.size(), false);
    std::vector<std::pair<int, int>> pairs;
    for (const Candidate &candidate : candidates) {
        if (usedA[candidate.i] || usedB[candidate.j])
            continue;
        usedA[candidate.i] = true;
        usedB[candidate.j] = true;
        pairs.emplace_back(candidate.i, candidate.j);
    }
    return pairs;
}

// The rigid motion that best carries the paired minutiae of a onto those of b (least squares).
Alignment fitted(const Features &a, const Features &b, const std::vector<std::pair<int, int>> &pairs,
                 const Alignment &start)
{
    // A single pair fixes a shift but no rotation, so the starting motion is kept.
    if (pairs.size() < 2)
        return start;
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (const auto &[i, j] : pairs) {
        ax += a.minutiae[i].x;
        ay += a.minutiae[i].y;
        bx += b.minutiae[j].x;
        by += b.minutiae[j].y;
    }
    const double n = double(pairs.size());
    ax /= n;
    ay /= n;
    bx /= n;
    by /= n;
    double cross = 0;
    double dot = 0;
    for (const auto &[i, j] : pairs) {
        const double px = a.minutiae[i].x - ax;
        const double py = a.minutiae[i].y - ay;
        const double qx = b.minutiae[j].x - bx;
        const double qy = b.minutiae[j].y - by;
        // Measured from the two centroids, the best rotation is the angle of the summed dot and
        // cross products. For p = (1, 0) and q = (0, 1) they are 0 and 1, a quarter turn in the
        // positive direction.
        dot += px * qx + py * qy;
        cross += px * qy - py * qx;
    }
    Alignment al;
    al.turn = std::atan2(cross, dot);
    // A fit turning past 35 degrees lies outside the searched range, so the caller's motion
    // stands.
    if (std::abs(al.turn) > kMaxTurn)
        return start;
    const double c = std::cos(al.turn);
    const double s = std::sin(al.turn);
    // With the turn known, the best shift is the one that lands the rotated centroid of a on that
    // of b.
    al.dx = bx - (c * ax - s * ay);
    al.dy = by - (s * ax + c * ay);
    return al;
}

// Keeps at most count minutiae, those nearest the middle of the print, where presses overlap most.
void keepMiddle(std::vector<Minutia> &minutiae, int count)
{
    // Lists within the limit keep their order. Leaving here also keeps an empty list from the
    // divisions below.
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
    // Equally distant minutiae keep their order, so the same print is always cut down the same
    // way.
    std::stable_sort(minutiae.begin(), minutiae.end(),
                     [&](const Minutia &l, const Minutia &r) { return distance(l) < distance(r); });
    minutiae.resize(std::size_t(count));
}

} // namespace

// For (40, 20) the block is row 1, column 2, index 18, which is bit 2 of byte 2. Points outside
// the picture must be turned away first, as aligned points often fall there and would index
// outside the mask.
bool Features::inForeground(double x, double y) const
{
    if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight)
        return false;
    const int index = int(y) / kBlock * kBlocksX + int(x) / kBlock;
    return (mask[index / 8] >> (index % 8)) & 1;
}

// The steps build on each other: the finger area limits the ridges, thinning needs cleaned ridges,
// and minutiae are read off the thinned lines. Without any finger block the result is empty, which
// goodQuality() rejects.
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
    // Judging against a 15 × 15 local mean rather than one fixed grey level finds ridges in dark
    // and faint parts alike.
    std::vector<std::uint8_t> ridge(kImageSize, 0);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            if (fore[y / kBlock * kBlocksX + x / kBlock])
                ridge[y * kImageWidth + x] = plane[y * kImageWidth + x] < mean[y * kImageWidth + x];
    // A majority vote over each 3 × 3 neighbourhood removes specks and pinholes.
    std::vector<std::uint8_t> cleaned(kImageSize, 0);
    // The outermost pixels stay background.
    for (int y = 1; y < kImageHeight - 1; ++y) {
        for (int x = 1; x < kImageWidth - 1; ++x) {
            int votes = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    votes += ridge[(y + dy) * kImageWidth + x + dx];
            cleaned[y * kImageWidth + x] = votes >= 5;
        }
    }
    // Must come before the crossing count below, which only tells ends from forks on one-pixel
    // lines.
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
            // Each line leaving the pixel causes two changes around the ring, so half the changes
            // is the number of lines: 1 is an ending, 3 a bifurcation. A line passing straight
            // through gives 4 / 2 = 2 and is skipped, as is a lone dot with 0.
            for (int i = 0; i < 8; ++i)
                crossings += std::abs(p[i] - p[(i + 1) % 8]);
            crossings /= 2;
            if (crossings != 1 && crossings != 3)
                continue;
            Minutia minutia;
            minutia.x = x;
            minutia.y = y;
            minutia.bifurcation = crossings == 3;
            // For x = 100, y = 50 this is cell column 12 and row 6, entry 6 × 32 + 12 = 204.
            minutia.angle = angles[(y / kCell) * kCellsX + x / kCell];
            found.push_back(minutia);
        }
    }
    // Minutiae in clusters are specks, spurs and breaks of one ridge: all of them go.
    std::vector<bool> crowded(found.size(), false);
    // Marks first and drops afterwards, so whole chains go: of three points in a row 6 pixels
    // apart, the middle one crowds both others and all three are dropped. Points exactly 8 apart
    // both stay.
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

// The minimum is 72 of the 288 blocks together with 12 minutiae; exactly these numbers still pass.
bool goodQuality(const Features &features)
{
    return features.foregroundBlocks >= kMinForegroundBlocks && int(features.minutiae.size()) >= kMinMinutiae;
}

std::vector<std::uint8_t> encode(const Features &features, int maxBytes)
{
    std::vector<Minutia> minutiae = features.minutiae;
    // The default 512 bytes would hold (512 - 40) / 4 = 118 minutiae and is capped at 110; with
    // 100 bytes 15 fit. Works on a copy, so the caller's features stay complete.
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
        // Stores the angle in 256 steps of a half turn, so π/2 becomes 128. An angle just below π
        // rounds to 256, which the mask turns into 0, the same orientation.
        const int angle = int(std::lround(m.angle / kPi * 256.0)) & 0xff;
        // x is below 256 and fits a byte, but y reaches 287, so its ninth bit goes into the flag
        // byte: y = 280 is stored as 24 plus flag bit 0. Bit 1 marks a bifurcation.
        out.push_back(std::uint8_t(m.x));
        out.push_back(std::uint8_t(m.y & 0xff));
        out.push_back(std::uint8_t(((m.y >> 8) & 1) | (m.bifurcation ? 2 : 0)));
        out.push_back(std::uint8_t(angle));
    }
    return out;
}

// The result is built aside and handed over only at the end, so on failure *features is unchanged.
bool decode(const std::uint8_t *data, int size, Features *features)
{
    // The size test must precede the reads of data[0] to data[3].
    if (!data || size < kHeaderSize + kMaskSize || data[0] != 'F' || data[1] != 'T' || data[2] != kVersion)
        return false;
    const int count = data[3];
    // Bytes after the last minutia are accepted, so a template may sit in a larger buffer.
    if (count > kMaxMinutiae || size < kHeaderSize + kMaskSize + count * kMinutiaSize)
        return false;
    Features out;
    std::copy(data + kHeaderSize, data + kHeaderSize + kMaskSize, out.mask.begin());
    // The block count is not stored but recounted from the mask, so the two cannot disagree.
    for (int i = 0; i < kBlocksX * kBlocksY; ++i)
        out.foregroundBlocks += (out.mask[i / 8] >> (i % 8)) & 1;
    const std::uint8_t *p = data + kHeaderSize + kMaskSize;
    for (int i = 0; i < count; ++i, p += kMinutiaSize) {
        Minutia m;
        m.x = p[0];
        m.y = p[1] | ((p[2] & 1) << 8);
        m.bifurcation = p[2] & 2;
        m.angle = p[3] * kPi / 256.0;
        // Nine bits can express y up to 511, so rows past the picture are refused, as are unknown
        // flag bits. Any byte is a valid x.
        if (m.y >= kImageHeight || (p[2] & ~3))
            return false;
        out.minutiae.push_back(m);
    }
    *features = std::move(out);
    return true;
}

int similarity(const Features &a, const Features &b)
{
    const int na = int(a.minutiae.size());
    const int nb = int(b.minutiae.size());
    // Too few points would line up by chance, so such a press matches nothing.
    if (na < 4 || nb < 4)
        return 0;

    // Every pair of minutiae proposes a rigid motion; the motions many pairs agree on are tried.
    struct Vote {
        int bin;
        int i;
        int j;
    };
    std::vector<Vote> votes;
    votes.reserve(std::size_t(na) * std::size_t(nb) / 2);
    // Holds 14 × 64 × 72 = 64512 counters, kept per thread to save allocating them on each call.
    // Lists of at most 110 minutiae cast at most 12100 votes, which a 16-bit counter holds.
    static thread_local std::vector<std::uint16_t> accumulator(std::size_t(kTurnBins) * kShiftBinsX * kShiftBinsY, 0);
    const auto binOf = [](int t, int x, int y) { return (t * kShiftBinsY + y) * kShiftBinsX + x; };
    for (int i = 0; i < na; ++i) {
        const Minutia &ma = a.minutiae[std::size_t(i)];
        for (int j = 0; j < nb; ++j) {
            const Minutia &mb = b.minutiae[std::size_t(j)];
            const double turn = wrapHalfTurn(mb.angle - ma.angle);
            if (std::abs(turn) >= kMaxTurn)
                continue;
            const double c = std::cos(turn);
            const double s = std::sin(turn);
            // The shift that puts ma exactly on mb once it has been turned.
            const double dx = mb.x - (c * ma.x - s * ma.y);
            const double dy = mb.y - (s * ma.x + c * ma.y);
            // A turn of 2 degrees gives (2 + 35) / 5 = 7.4, bin 7. The clamp catches rounding at
            // the upper end.
            const int t = std::clamp(int((turn + kMaxTurn) / kTurnBin), 0, kTurnBins - 1);
            // Floor matters for shifts just below the range: a plain cast would round -0.5 up to
            // bin 0 and let them in. A dx of 20 gives 276 / 8 = 34.5, bin 34.
            const int x = int(std::floor((dx + kImageWidth) / kShiftBin));
            const int y = int(std::floor((dy + kImageHeight) / kShiftBin));
            if (x < 0 || y < 0 || x >= kShiftBinsX || y >= kShiftBinsY)
                continue;
            const int bin = binOf(t, x, y);
            ++accumulator[std::size_t(bin)];
            votes.push_back({bin, i, j});
        }
    }
    // The strongest neighbourhoods of bins (3 × 3 × 3), best first.
    struct Peak {
        int weight;
        int bin;
    };
    std::vector<Peak> peaks;
    // Walks the votes rather than all bins, so only occupied ones are weighed. Adding the
    // neighbouring bins keeps a motion near a bin border from losing votes to the bin next door.
    for (const Vote &vote : votes) {
        const int t = vote.bin / (kShiftBinsX * kShiftBinsY);
        const int y = (vote.bin / kShiftBinsX) % kShiftBinsY;
        const int x = vote.bin % kShiftBinsX;
        int weight = 0;
        for (int dt = -1; dt <= 1; ++dt)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int tt = t + dt, yy = y + dy, xx = x + dx;
                    if (tt >= 0 && yy >= 0 && xx >= 0 && tt < kTurnBins && yy < kShiftBinsY && xx < kShiftBinsX)
                        weight += accumulator[std::size_t(binOf(tt, xx, yy))];
                }
        peaks.push_back({weight, vote.bin});
    }
    // Clears just the counters that were raised. This must follow the weighing above, and without
    // it the next call on this thread would start with old votes.
    for (const Vote &vote : votes)
        accumulator[std::size_t(vote.bin)] = 0;
    // Breaking ties by bin fixes the order and puts repeats of a bin side by side, which
    // std::unique needs to remove them.
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak &l, const Peak &r) { return l.weight != r.weight ? l.weight > r.weight : l.bin < r.bin; });
    peaks.erase(std::unique(peaks.begin(), peaks.end(), [](const Peak &l, const Peak &r) { return l.bin == r.bin; }),
                peaks.end());

    double best = 0;
    std::vector<int> tried;
    for (const Peak &peak : peaks) {
        if (tried.size() >= 4)
            break;
        const int t = peak.bin / (kShiftBinsX * kShiftBinsY);
        const int y = (peak.bin / kShiftBinsX) % kShiftBinsY;
        const int x = peak.bin % kShiftBinsX;
        bool near = false;
        // A peak next to one already tried would gather largely the same voters, so the four
        // attempts go to clearly different motions.
        for (int other : tried) {
            const int ot = other / (kShiftBinsX * kShiftBinsY);
            const int oy = (other / kShiftBinsX) % kShiftBinsY;
            const int ox = other % kShiftBinsX;
            near = near || (std::abs(ot - t) <= 1 && std::abs(oy - y) <= 1 && std::abs(ox - x) <= 1);
        }
        if (near)
            continue;
        tried.push_back(peak.bin);
        // The motion of the pairs that voted around the peak.
        std::vector<std::pair<int, int>> voters;
        for (const Vote &vote : votes) {
            const int vt = vote.bin / (kShiftBinsX * kShiftBinsY);
            const int vy = (vote.bin / kShiftBinsX) % kShiftBinsY;
            const int vx = vote.bin % kShiftBinsX;
            if (std::abs(vt - t) <= 1 && std::abs(vy - y) <= 1 && std::abs(vx - x) <= 1)
                voters.emplace_back(vote.i, vote.j);
        }
        Alignment start;
        // Starts from the middle of the bin: bin 7 gives 7.5 × 5 - 35 = 2.5 degrees, and shift bin
        // 34 gives 34.5 × 8 - 256 = 20 pixels.
        start.turn = (t + 0.5) * kTurnBin - kMaxTurn;
        start.dx = (x + 0.5) * kShiftBin - kImageWidth;
        start.dy = (y + 0.5) * kShiftBin - kImageHeight;
        // A minutia may appear in several votes here; pairUp() then reduces them to one partner
        // each.
        Alignment al = fitted(a, b, voters, start);
        std::vector<std::pair<int, int>> pairs = pairUp(a, b, al);
        // Each round refits on the current pairs and pairs again, as a better motion can bring in
        // or drop pairs.
        for (int round = 0; round < 2 && pairs.size() >= 3; ++round) {
            al = fitted(a, b, pairs, al);
            pairs = pairUp(a, b, al);
        }
        // Only minutiae that lie where the other press shows the finger could have a partner.
        int shownA = 0;
        for (const Minutia &m : a.minutiae) {
            double px = 0, py = 0;
            place(al, m.x, m.y, &px, &py);
            shownA += b.inForeground(px, py);
        }
        int shownB = 0;
        const double c = std::cos(al.turn);
        const double s = std::sin(al.turn);
        for (const Minutia &m : b.minutiae) {
            // Runs the motion backwards, first taking off the shift and then turning by the
            // opposite angle, to find where b's point lies in a.
            const double ux = m.x - al.dx;
            const double uy = m.y - al.dy;
            shownB += a.inForeground(c * ux + s * uy, -s * ux + c * uy);
        }
        const double matched = double(pairs.size());
        // With 12 pairs among 20 shown on each side the ratio is 144 / 400 = 0.36. The floor of 8
        // keeps a tiny overlap from scoring high on a few pairs, and fewer than 12 pairs lower the
        // result in proportion.
        const double ratio = matched * matched / double(std::max(shownA, 8) * std::max(shownB, 8));
        best = std::max(best, std::min(1.0, ratio) * std::min(1.0, matched / 12.0));
    }
    // Presses of one finger agree on about half or more of what they share (0.46 and up on the
    // generated fingers), different fingers on a few minutiae by chance (below 0.28): 80 lies
    // at kAgreementAt80, with the scale linear on either side.
    const double score = best <= kAgreementAt80 ? 80.0 * best / kAgreementAt80
                                                : 80.0 + 20.0 * (best - kAgreementAt80) / (1.0 - kAgreementAt80);
    // The fraction is dropped: a best of 0.5 gives 80 + 20 × 0.14 / 0.64 = 84.375, so 84.
    return std::clamp(int(std::floor(score)), 0, 100);
}

// An unreadable template and a complete mismatch both give 0; a caller who must tell them apart
// has to call decode() itself.
int similarity(const std::uint8_t *a, int sizeA, const std::uint8_t *b, int sizeB)
{
    Features fa;
    Features fb;
    if (!decode(a, sizeA, &fa) || !decode(b, sizeB, &fb))
        return 0;
    return similarity(fa, fb);
}

} // namespace platform::finger
