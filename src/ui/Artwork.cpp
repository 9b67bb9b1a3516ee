// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Artwork.h"

#include "platform/DeploymentSettings.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
using Key = DeploymentSettings::Key;

QPixmap supplied(Key key)
{
    const QString path = DeploymentSettings::current()->value(key);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

// Drawn at the screens' device pixel ratio, so that scale 2 shows the detail of its pixels
// rather than 1x ones enlarged.
QPixmap placeholder(const QSize& size, const QString& text, const QColor& ink, const QColor& paper,
                    qreal ratio = 0)
{
    if (ratio <= 0) {
        ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                    ? qGuiApp->devicePixelRatio()
                    : 1.0;
    }
    const QSize logical = size.isEmpty() ? QSize(32, 32) : size;
    QPixmap pixmap(logical * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(paper);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(u"Arial"_s);
    font.setBold(true);
    font.setPixelSize(std::max(8, logical.height() / 2));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(QPoint(0, 0), logical), Qt::AlignCenter, text);
    return pixmap;
}
} // namespace

QPixmap productLogo(const QSize& size)
{
    const QPixmap logo = supplied(Key::LogoFile);
    return logo.isNull() ? placeholder(size, u"ULMARO"_s, QColor(53, 125, 174), Qt::white) : logo;
}

QPixmap signInPicture(const QSize& size)
{
    const QPixmap picture = supplied(Key::IconFile);
    return picture.isNull() ? placeholder(size, u"\u2695"_s, Qt::white, QColor(53, 125, 174))
                            : picture;
}

QPixmap windowBackground()
{
    return supplied(Key::BackgroundFile);
}

QIcon windowIcon()
{
    const QPixmap picture = supplied(Key::IconFile);
    if (!picture.isNull())
        return QIcon(picture); // at its own resolution: the icon scales it as it needs
    // One picture for each size a window system asks for, each drawn at its own pixels.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(
            placeholder(QSize(side, side), u"\u2695"_s, Qt::white, QColor(53, 125, 174), 1.0));
    return icon;
}

} // namespace ulmaro
