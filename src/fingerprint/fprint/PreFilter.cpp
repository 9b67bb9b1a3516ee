// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PreFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace ulmaro::fprint {

namespace {

constexpr int neighbours = 6;
constexpr double distanceStep = 10.0; // pixels; the last step takes all further
constexpr double nearest = 8.0;       // closer pairs are noise of the extraction
constexpr double farthest = 160.0;

double wrapDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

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
    for (std::size_t i = 0; i < scan.size(); ++i) {
        // The nearest few by squared distance, kept in order as they come.
        std::pair<int, std::size_t> near[neighbours];
        std::size_t found = 0;
        for (std::size_t j = 0; j < scan.size(); ++j) {
            const int dx = scan[j].x - scan[i].x, dy = scan[j].y - scan[i].y;
            const int squared = dx * dx + dy * dy;
            if (j == i || squared < nearestSquared || squared > farthestSquared)
                continue;
            if (found == neighbours && squared >= near[neighbours - 1].first)
                continue;
            std::size_t at = found < neighbours ? found++ : neighbours - 1;
            while (at > 0 && near[at - 1].first > squared) {
                near[at] = near[at - 1];
                --at;
            }
            near[at] = {squared, j};
        }
        for (std::size_t n = 0; n < found; ++n) {
            const Minutia& a = scan[i];
            const Minutia& b = scan[near[n].second];
            const double line = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
            pairs.push_back({std::sqrt(double(near[n].first)) / distanceStep,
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
