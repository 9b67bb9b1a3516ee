// SPDX-License-Identifier: LGPL-2.1-or-later
// One touch identified among N enrolled prints: the reader's helper against libfprint's
// own identify over the same gallery, interleaved (and in turn first), on held-out touches
// of the four fixture fingers.
//
//   ulmaro-bench-reader [PRINTS] [TOUCHES_PER_FINGER]      (4000, 2)
#include "MatcherComparison.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

using namespace ulmaro::test;

namespace {

struct Figures
{
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // QImage and QPainter for the touches
    const int prints = argc > 1 ? std::max(4, std::atoi(argv[1])) : 4000;
    const int touches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    MatcherComparison comparison;
    std::string why;
    if (!comparison.prepare(
            prints, QCoreApplication::applicationDirPath().toStdString() + "/../src/ulmaro-fprint",
            &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // The first touch also waits while the matchers read the gallery; it is reported
    // apart, and the figures are the touches after it.
    const double first = comparison.helperIdentifies(VirtualFinger::image(touchOf("arch", 9))).ms;
    Figures ours, theirs;
    int agree = 0, identified = 0, probes = 0;
    for (const char* finger : fixtureFingers) {
        for (int t = 0; t < touches; ++t, ++probes) {
            const QByteArray touch = VirtualFinger::image(touchOf(finger, 5 + t));
            MatcherComparison::Answer helper, libfprint;
            if (probes % 2 == 0) {
                helper = comparison.helperIdentifies(touch);
                libfprint = comparison.libfprintIdentifies(touch);
            } else {
                libfprint = comparison.libfprintIdentifies(touch);
                helper = comparison.helperIdentifies(touch);
            }
            ours.ms.push_back(helper.ms);
            theirs.ms.push_back(libfprint.ms);
            agree += helper.employee == libfprint.employee ? 1 : 0;
            identified += helper.employee == finger ? 1 : 0;
        }
    }
    Figures cancels;
    int cancelled = 0;
    for (const char* finger : fixtureFingers) {
        bool inTime = false;
        cancels.ms.push_back(
            comparison.helperCancels(VirtualFinger::image(touchOf(finger, 5)), &inTime));
        cancelled += inTime ? 1 : 0;
    }
    std::printf("The first touch after the gallery arrived: %.0f ms\n", first);
    std::printf("Cancel while the helper matches: %.1f ms median to its answer, %.1f worst "
                "(%d of 4 cancelled before the answer)\n",
                cancels.median(), cancels.worst(), cancelled);
    std::printf("1:N among %d prints, helper vs libfprint's identify %6.2fx  helper %.0f ms "
                "median, %.0f worst; libfprint %.0f ms median, %.0f worst; same decision "
                "%d/%d, right employee %d/%d\n",
                prints, ours.median() / theirs.median(), ours.median(), ours.worst(),
                theirs.median(), theirs.worst(), agree, probes, identified, probes);
    return 0;
}
