// SPDX-License-Identifier: LGPL-2.1-or-later
// A cheap first look over every stored scan, so that the costly matcher only sees the few
// prints that can be the finger. Each scan becomes a set of keys, one for each minutia
// and one of its nearest neighbours: their distance and each one's direction against
// the line between them, all unchanged by where and how the finger lay. A probe key
// counts where the stored scan has it (the probe's keys are widened by one step in
// each measure to forgive the edges of the steps).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ulmaro::fprint {

struct Minutia
{
    int x = 0;
    int y = 0;
    int angle = 0; // degrees
};
using Scan = std::vector<Minutia>;

class Signature
{
public:
    static constexpr int distanceSteps = 16;
    static constexpr int angleSteps = 16;
    static constexpr int keys = distanceSteps * angleSteps * angleSteps;

    // The stored side: the keys as they are.
    static Signature ofStored(const Scan& scan);
    // The probe side: the keys widened.
    static Signature ofProbe(const Scan& scan);

    // How alike a probe and a stored scan look, 0 to 1000: the share of the stored scan's
    // keys that the probe has.
    static int likeness(const Signature& probe, const Signature& stored);

private:
    std::array<std::uint64_t, keys / 64> m_bits{};
    int m_count = 0;
};

} // namespace ulmaro::fprint
