// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog at scale 2 (QT_SCALE_FACTOR=2): its pictures carry detail at 2x, not 1x
// pictures enlarged. Measured on the dialog as drawn: a picture drawn at 2x keeps sharp
// edges (neighbouring pixels apart by 3:1 or more) that the same picture made at 1x and
// enlarged loses.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/frmMain.h"

#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// Neighbouring pixels, across and down, whose contrast is 3:1 or more.
int sharpEdges(const QImage& image)
{
    int edges = 0;
    const auto apart = [](QRgb a, QRgb b) { return contrastRatio(a, b) >= 3.0; };
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
            edges += apart(image.pixel(x, y), image.pixel(x + 1, y));
            edges += apart(image.pixel(x, y), image.pixel(x, y + 1));
        }
    }
    return edges;
}

} // namespace

class TestSharpPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePicturesHaveDetailAtScaleTwo_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::newRow("logo") << u"imgUlmaroLogo"_s;
        QTest::newRow("sign-in picture") << u"Image2(0)"_s;
    }

    void thePicturesHaveDetailAtScaleTwo()
    {
        QFETCH(QString, picture);
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain dialog({.messages = messages, .hostWindow = host});
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowHandle()->devicePixelRatio(), 2.0);
        auto* label = dialog.findChild<QLabel*>(picture);
        const QImage drawn =
            dialog.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.size(), label->size() * 2);
        const QImage enlarged =
            drawn.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int sharp = sharpEdges(drawn);
        const int fromOneX = sharpEdges(enlarged);
        QVERIFY2(sharp > fromOneX * 3 / 2,
                 qPrintable(u"%1 sharp edges at 2x, %2 from 1x"_s.arg(sharp).arg(fromOneX)));
    }

    void theWindowIconHasAPictureForEachSize()
    {
        ScriptedMessageBox messages;
        frmMain dialog({.messages = messages});
        const QIcon icon = dialog.windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
        QCOMPARE(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
    }
};

ULMARO_TEST_MAIN(TestSharpPictures)
#include "TestSharpPictures.moc"
