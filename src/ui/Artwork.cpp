// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Artwork.h"

#include "platform/DeploymentSettings.h"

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

QPixmap placeholder(const QSize& size, const QString& text, const QColor& ink, const QColor& paper)
{
    QPixmap pixmap(size.isEmpty() ? QSize(32, 32) : size);
    pixmap.fill(paper);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(u"Arial"_s);
    font.setBold(true);
    font.setPixelSize(std::max(8, pixmap.height() / 2));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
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
    return QIcon(signInPicture(QSize(32, 32)));
}

} // namespace ulmaro
