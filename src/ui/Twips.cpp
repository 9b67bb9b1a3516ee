// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ulmaro {

namespace {
// Turns designed twips into pixels with the primary screen's logical DPI, read afresh on each call
// and separately for each axis.
constexpr double twipsPerInch = 1440.0;

int convert(int twips, double dpi)
{
    // Rounds to the nearest pixel: at 96 dpi, 100 twips are 6.67 pixels and become 7.
    return static_cast<int>(std::lround(twips * dpi / twipsPerInch));
}

double dpi(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, 15 twips make one pixel.
    if (!screen)
        return 96.0;
    return horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
}
} // namespace

int twipsToPixelsX(int twips)
{
    return convert(twips, dpi(true));
}

int twipsToPixelsY(int twips)
{
    return convert(twips, dpi(false));
}

QRect twipsToPixels(const QRect& twips)
{
    return QRect(twipsToPixelsX(twips.x()), twipsToPixelsY(twips.y()),
                 twipsToPixelsX(twips.width()), twipsToPixelsY(twips.height()));
}

QSize twipsToPixels(const QSize& twips)
{
    return QSize(twipsToPixelsX(twips.width()), twipsToPixelsY(twips.height()));
}

} // namespace ulmaro
