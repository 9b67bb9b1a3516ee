// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QPixmap>

namespace ulmaro {

// The artwork the deployment supplies (the Branding section of its file), or neutral
// placeholders of our own drawn at the size asked for.
QPixmap productLogo(const QSize& size);
QPixmap signInPicture(const QSize& size);
QPixmap windowBackground(); // null when the deployment sets none
QIcon windowIcon();

} // namespace ulmaro
