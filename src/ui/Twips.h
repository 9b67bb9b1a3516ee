// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QRect>
#include <QSize>

namespace ulmaro {

// Dialog geometry is designed in twips, 1440 to the inch; on screen it becomes pixels
// at the screen's logical DPI. One helper for every dialog.
int twipsToPixelsX(int twips);
int twipsToPixelsY(int twips);
QRect twipsToPixels(const QRect& twips);
QSize twipsToPixels(const QSize& twips);

} // namespace ulmaro
