// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog's frames as designed, measured on the frame as drawn: the border's top
// line runs through the caption, and every control sits below that line.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/frmMain.h"

#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

// Renders the server and time panels of a live logon dialog into an image and reads the pixels
// back, so the check rests on what the style really paints. One data-driven test runs once per
// panel. It first finds the row of the top border to the right of the caption, then uses that row
// as the reference for the caption's ink and for the top edge of each visible child control.
class TestFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCaptionStandsOnTheBorderAndTheControlsBelowIt_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("server panel") << u"fraServer"_s;
        QTest::newRow("time panel") << u"fraTime"_s;
    }

    void theCaptionStandsOnTheBorderAndTheControlsBelowIt()
    {
        QFETCH(QString, frame);
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain dialog({.messages = messages, .hostWindow = host});
        // The dialog is loaded, shown and exposed before anything is grabbed, so that layout and
        // style have settled; the panel itself may still be hidden and is shown next.
        dialog.Form_Load();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<QGroupBox*>(frame);
        box->show();
        // RGB32 pixels read back with full alpha, as the palette's rgb() does, so the two compare
        // directly.
        const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = box->palette().color(QPalette::Window).rgb();
        const QFontMetrics metrics(box->font());
        const int captionLeft = metrics.averageCharWidth();
        const int captionRight = captionLeft + metrics.horizontalAdvance(box->title());

        // The border's top line: the first row drawn across the width beside the caption.
        int border = -1;
        for (int y = 0; y < drawn.height() && border < 0; ++y) {
            int drawnAcross = 0;
            const int from = captionRight + 8;
            for (int x = from; x < drawn.width() - 4; ++x)
                drawnAcross += drawn.pixel(x, y) != background;
            // Nine tenths of the strip must differ from the background: a strip of 200 pixels
            // needs 180. Stray pixels therefore don't count as a border.
            if (drawnAcross * 10 >= (drawn.width() - 4 - from) * 9)
                border = y;
        }
        QVERIFY(border >= 0);
        // The caption's ink above and below that line.
        const auto inkInRows = [&](int top, int bottom) {
            for (int y = top; y < bottom; ++y)
                for (int x = captionLeft; x < captionRight; ++x)
                    if (drawn.pixel(x, y) != background)
                        return true;
            return false;
        };
        // Starting two rows below the border keeps the line itself from passing as caption ink.
        QVERIFY2(inkInRows(0, border) && inkInRows(border + 2, metrics.height()),
                 qPrintable(u"border at %1"_s.arg(border)));
        for (const QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->isVisibleTo(box))
                QVERIFY2(control->geometry().top() >= border,
                         qPrintable(u"%1 at %2, the border at %3"_s.arg(control->objectName())
                                        .arg(control->geometry().top())
                                        .arg(border)));
        }
    }
};

ULMARO_TEST_MAIN(TestFrames)
#include "TestFrames.moc"
