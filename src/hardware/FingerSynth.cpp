/*
 * Draws synthetic fingerprint pictures. master turns the finger number alone into a fixed ridge
 * pattern; fingerPress seeds a second generator from both numbers, picks placement, contact area,
 * pressure and noise, then maps each touched pixel back onto the finger and shades it by the
 * cosine of the ridge phase. The sequence of random draws is part of the result: adding, removing
 * or reordering one changes what every later draw from that generator yields.
 */
#include "hardware/FingerSynth.h"

#include "hardware/FingerTemplate.h"

#include <algorithm>
#include <cmath>

namespace hardware::finger {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCentreX = kImageWidth / 2.0;
constexpr double kCentreY = kImageHeight / 2.0;

// A small generator of its own, so that a finger looks the same wherever it is drawn.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high).
    double uniform(double low, double high) { return low + (high - low) * double(next() >> 11) * 0x1.0p-53; }
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // Standard normal (Box–Muller).
    double normal()
    {
        // uniform can return exactly 0, whose logarithm is minus infinity; the floor limits a
        // deviate to about 7.4 either way.
        const double u = std::max(uniform(0, 1), 1e-12);
        const double v = uniform(0, 1);
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
    }

private:
    std::uint64_t m_state;
};

struct Wave {
    double amplitude = 0;
    double fx = 0;
    double fy = 0;
    double phase = 0;
    double at(double x, double y) const { return amplitude * std::sin(fx * x + fy * y + phase); }
};

// Directions span only half a turn because the opposite direction with another phase is the same
// wave. A length of 120 along x gives fx of about 0.052 radians per pixel.
Wave randomWave(Random &random, double amplitude, double shortest, double longest)
{
    Wave wave;
    wave.amplitude = amplitude;
    const double length = random.uniform(shortest, longest);
    const double direction = random.uniform(0, kPi);
    wave.fx = 2 * kPi / length * std::cos(direction);
    wave.fy = 2 * kPi / length * std::sin(direction);
    wave.phase = random.uniform(0, 2 * kPi);
    return wave;
}

// The finger itself: a ridge flow of one of three kinds, bent by slow waves, with ridge endings
// and forks where the phase winds around a point.
struct Master {
    int kind = 0; // 0 whorl, 1 loop, 2 arch
    double cx = kCentreX;
    double cy = kCentreY;
    double stretch = 1;
    double tilt = 0;
    double period = 9;
    double archHeight = 0;
    double archWidth = 1;
    Wave bends[3];
    struct Spiral {
        double x;
        double y;
        double turns;
    };
    std::vector<Spiral> spirals;

    // Returns radians, one ridge per 2π; the cosine's crests become the dark ridges. With period
    // 9, moving g by 9 pixels advances one ridge.
    double phase(double x, double y) const
    {
        const double dx = x - cx;
        const double dy = y - cy;
        double g = 0;
        if (kind == 0) {
            g = std::sqrt(dx * dx + dy * dy * stretch * stretch);
        } else if (kind == 1) {
            const double u = std::cos(tilt) * dx + std::sin(tilt) * dy;
            const double v = -std::sin(tilt) * dx + std::cos(tilt) * dy;
            // Arcs on one side of the core run into parallel lines on the other. Both branches
            // equal sqrt(u² + 4) at v = 0, so ridges join without a step, and the 4 rounds the
            // tip.
            g = v < 0 ? std::sqrt(u * u + v * v * stretch * stretch + 4) : std::sqrt(u * u + 4);
        } else {
            g = dy + archHeight * std::exp(-dx * dx / (2 * archWidth * archWidth));
        }
        for (const Wave &bend : bends)
            g += bend.at(x, y);
        double psi = 2 * kPi * g / period;
        // atan2 jumps by 2π along a cut, which the cosine hides only while turns is a whole
        // number; a fraction would draw a seam.
        for (const Spiral &spiral : spirals)
            psi += spiral.turns * std::atan2(y - spiral.y, x - spiral.x);
        return psi;
    }
};

Master master(std::uint32_t finger)
{
    Random random(0x5EED0000ull ^ (std::uint64_t(finger) * 0x100000001B3ull));
    Master m;
    m.kind = random.below(3);
    m.cx = kCentreX + random.uniform(-20, 20);
    m.cy = kCentreY + random.uniform(-25, 15);
    m.stretch = random.uniform(0.75, 1.25);
    m.tilt = random.uniform(-0.5, 0.5);
    m.period = random.uniform(8.5, 10.5);
    m.archHeight = random.uniform(20, 55);
    m.archWidth = random.uniform(40, 75);
    for (Wave &bend : m.bends)
        bend = randomWave(random, random.uniform(3, 8), 120, 320);
    // Aims for 30 to 45 points, but the attempt limit may end the loop with fewer.
    const int count = 30 + random.below(16);
    int attempts = 0;
    while (int(m.spirals.size()) < count && attempts++ < 2000) {
        const double angle = random.uniform(0, 2 * kPi);
        // The square root spreads points evenly over the ellipse's area; a plain uniform radius
        // would crowd the centre.
        const double radius = std::sqrt(random.uniform(0, 1));
        const double x = kCentreX + 108 * radius * std::cos(angle);
        const double y = kCentreY + 128 * radius * std::sin(angle);
        const bool crowded = std::any_of(m.spirals.begin(), m.spirals.end(), [&](const Master::Spiral &s) {
            return (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y) < 18.0 * 18.0;
        });
        if (!crowded)
            m.spirals.push_back({x, y, random.below(2) ? 1.0 : -1.0});
    }
    return m;
}

} // namespace

std::vector<std::uint8_t> fingerPress(std::uint32_t finger, std::uint32_t press)
{
    const Master m = master(finger);
    Random random(0xB1E55EDull ^ (std::uint64_t(finger) << 32) ^ (std::uint64_t(press) * 0x9E3779B97F4A7C15ull));
    // How the finger lies on the glass this time.
    const double turn = random.uniform(-12, 12) * kPi / 180;
    const double shiftX = random.uniform(-14, 14);
    const double shiftY = random.uniform(-14, 14);
    const Wave warps[4] = {randomWave(random, 1.5, 180, 260), randomWave(random, 1.5, 180, 260),
                           randomWave(random, 1.5, 180, 260), randomWave(random, 1.5, 180, 260)};
    const double contactX = kCentreX + shiftX + random.uniform(-10, 10);
    const double contactY = kCentreY + shiftY + random.uniform(-10, 10);
    const double contactA = random.uniform(92, 112);
    const double contactB = random.uniform(112, 132);
    const double pressure = random.uniform(-0.3, 0.3);
    const Wave dryness = randomWave(random, 1, 90, 200);
    const double noise = random.uniform(6, 11);

    // The rotation is by -turn because the loop goes from picture to finger, which gives each
    // pixel a value and leaves no holes.
    const double c = std::cos(-turn);
    const double s = std::sin(-turn);
    const double sharpness = 2.5;
    const double norm = std::tanh(sharpness);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kImageSize));
    for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
            const double ex = (x - contactX) / contactA;
            const double ey = (y - contactY) / contactB;
            // Full contact fades to none over the outer twelfth of the ellipse: at 0.95 of the
            // radius it is 0.6.
            const double contact = std::clamp((1 - std::sqrt(ex * ex + ey * ey)) * 12, 0.0, 1.0);
            double value = 235;
            if (contact > 0) {
                const double px = x - kCentreX - shiftX;
                const double py = y - kCentreY - shiftY;
                const double qx = c * px - s * py + kCentreX + warps[0].at(x, y) + warps[1].at(x, y);
                const double qy = s * px + c * py + kCentreY + warps[2].at(x, y) + warps[3].at(x, y);
                const double ridge = (std::tanh(sharpness * (std::cos(m.phase(qx, qy)) + pressure)) / norm + 1) / 2;
                const double strength = 1 - 0.35 * (0.5 + 0.5 * dryness.at(x, y));
                // At full contact and strength 1, a ridge of 1 gives 235 - 210 = 25 and a valley
                // of 0 gives 195.
                value -= contact * strength * (40 + 170 * ridge);
            }
            // Noise is drawn outside the contact area too, so each pixel uses the same number of
            // draws.
            value += noise * random.normal();
            // Without the clamp, a noisy background of 257 would wrap to 1, a black speck.
            image[std::size_t(y * kImageWidth + x)] = std::uint8_t(std::clamp(std::lround(value), 0l, 255l));
        }
    }
    return image;
}

} // namespace hardware::finger
