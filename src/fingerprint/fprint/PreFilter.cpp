// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PreFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ulmaro::fprint {

namespace {

constexpr int neighbours = 6;
constexpr double distanceStep = 10.0; // pixels; the last step takes all further
constexpr double nearest = 8.0;       // closer pairs are noise of the extraction
constexpr double farthest = 160.0;

double wrapDegrees(double degrees)
{
    // What fmod gives, without its cost for the angles that occur: within one turn of the
    // range, taking a turn off is exact.
    if (degrees >= 720.0 || degrees <= -360.0)
        degrees = std::fmod(degrees, 360.0);
    else if (degrees >= 360.0)
        degrees -= 360.0;
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// The direction of the line to a neighbour, in degrees, for every offset within reach:
// the same values atan2 gives, worked out once rather than for every pair of every
// stored scan (most of the time a gallery took to read).
class Directions
{
public:
    static constexpr int reach = 160;

    Directions() : m_degrees(std::size_t(side * side))
    {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                m_degrees[index(dx, dy)] = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    }

    double operator()(int dx, int dy) const { return m_degrees[index(dx, dy)]; }

private:
    static constexpr int side = 2 * reach + 1;
    static std::size_t index(int dx, int dy)
    {
        return std::size_t((dy + reach) * side + dx + reach);
    }

    std::vector<double> m_degrees;
};

struct Pair
{
    double distance; // in steps
    double first;    // in steps
    double second;
};

std::vector<Pair> pairsOf(const Scan& scan)
{
    std::vector<Pair> pairs;
    pairs.reserve(scan.size() * neighbours);
    const double angleStep = 360.0 / Signature::angleSteps;
    constexpr int nearestSquared = int(nearest * nearest);
    constexpr int farthestSquared = int(farthest * farthest);
    static_assert(int(farthest) <= Directions::reach);
    static const Directions directions;
    // The minutiae across the scan, so that the search for one's nearest can stop where
    // the rest lie farther across than the farthest it keeps.
    std::vector<std::uint32_t> across(scan.size());
    for (std::uint32_t j = 0; j < across.size(); ++j)
        across[j] = j;
    std::sort(across.begin(), across.end(),
              [&](std::uint32_t a, std::uint32_t b) { return scan[a].x < scan[b].x; });
    for (std::size_t at = 0; at < across.size(); ++at) {
        const std::size_t i = across[at];
        // The nearest few, in order of squared distance and then of their place in the
        // scan, whichever order they are looked at in: one key holds both.
        std::uint64_t near[neighbours];
        std::size_t found = 0;
        const auto tooFarAcross = [&](int dx) {
            return dx > int(farthest) ||
                   (found == neighbours && std::uint64_t(dx * dx) > near[neighbours - 1] >> 32);
        };
        const auto consider = [&](std::size_t j) {
            const int dx = scan[j].x - scan[i].x, dy = scan[j].y - scan[i].y;
            const int squared = dx * dx + dy * dy;
            if (squared < nearestSquared || squared > farthestSquared)
                return;
            const std::uint64_t key = std::uint64_t(squared) << 32 | j;
            if (found == neighbours && key >= near[neighbours - 1])
                return;
            std::size_t to = found < neighbours ? found++ : neighbours - 1;
            for (; to > 0 && near[to - 1] > key; --to)
                near[to] = near[to - 1];
            near[to] = key;
        };
        for (std::size_t left = at; left-- > 0 && !tooFarAcross(scan[i].x - scan[across[left]].x);)
            consider(across[left]);
        for (std::size_t right = at + 1;
             right < across.size() && !tooFarAcross(scan[across[right]].x - scan[i].x); ++right)
            consider(across[right]);
        for (std::size_t n = 0; n < found; ++n) {
            const Minutia& a = scan[i];
            const Minutia& b = scan[near[n] & 0xffffffffU];
            const double line = directions(b.x - a.x, b.y - a.y);
            pairs.push_back({std::sqrt(double(near[n] >> 32)) / distanceStep,
                             wrapDegrees(a.angle - line) / angleStep,
                             wrapDegrees(b.angle - line) / angleStep});
        }
    }
    return pairs;
}

int keyOf(int distance, int first, int second)
{
    distance = std::clamp(distance, 0, Signature::distanceSteps - 1);
    first = (first + Signature::angleSteps) % Signature::angleSteps;
    second = (second + Signature::angleSteps) % Signature::angleSteps;
    return (distance * Signature::angleSteps + first) * Signature::angleSteps + second;
}

// The step a value lies in, and the one beside it that it lies nearer to.
std::pair<int, int> stepAndNeighbour(double value)
{
    const int step = int(std::floor(value));
    return {step, value - step < 0.5 ? step - 1 : step + 1};
}

} // namespace

Signature Signature::ofStored(const Scan& scan)
{
    Signature signature;
    for (const Pair& pair : pairsOf(scan)) {
        const int key = keyOf(int(pair.distance), int(pair.first), int(pair.second));
        signature.m_bits[std::size_t(key / 64)] |= std::uint64_t(1) << (key % 64);
    }
    for (const std::uint64_t word : signature.m_bits)
        signature.m_count += std::popcount(word);
    return signature;
}

Signature Signature::ofProbe(const Scan& scan)
{
    Signature signature;
    for (const Pair& pair : pairsOf(scan)) {
        const auto [d, dn] = stepAndNeighbour(pair.distance);
        const auto [f, fn] = stepAndNeighbour(pair.first);
        const auto [s, sn] = stepAndNeighbour(pair.second);
        for (const int dd : {d, dn})
            for (const int ff : {f, fn})
                for (const int ss : {s, sn}) {
                    if (dd < 0)
                        continue;
                    const int key = keyOf(dd, ff, ss);
                    signature.m_bits[std::size_t(key / 64)] |= std::uint64_t(1) << (key % 64);
                }
    }
    for (const std::uint64_t word : signature.m_bits)
        signature.m_count += std::popcount(word);
    return signature;
}

int Signature::likeness(const Signature& probe, const Signature& stored)
{
    int shared = 0;
    for (std::size_t i = 0; i < stored.m_bits.size(); ++i)
        shared += std::popcount(probe.m_bits[i] & stored.m_bits[i]);
    // A few keys more in the divisor keep a scan with hardly any minutiae from ranking high.
    return shared * 1000 / (stored.m_count + 16);
}

} // namespace ulmaro::fprint
