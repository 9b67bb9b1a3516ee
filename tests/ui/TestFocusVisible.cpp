// SPDX-License-Identifier: LGPL-2.1-or-later
// A focus a keyboard user can see: on every control that takes the focus, in every dialog,
// the pixels that change when it takes the focus change by at least 3:1 in contrast, over
// at least the control's perimeter (measured on the dialog as drawn).
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/frmAbout.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

using Setup = std::function<QDialog*(const DialogPorts&, frmMain& logon)>;
Q_DECLARE_METATYPE(Setup)

namespace {

// The area around the control as the dialog draws it.
QImage around(QWidget* dialog, QWidget* control)
{
    const QRect area = QRect(control->mapTo(dialog, QPoint(0, 0)), control->size())
                           .adjusted(-4, -4, 4, 4)
                           .intersected(dialog->rect());
    return dialog->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the frames a widget paints itself in.
class PaintCount : public QObject
{
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

} // namespace

class TestFocusVisible : public QObject
{
    Q_OBJECT

    ScriptedMessageBox m_messages;

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setCursorFlashTime(0); // no caret blinking between the two pictures
    }

    void everyFocusableControlShowsItsFocus_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::newRow("logon") << Setup(
            [](const DialogPorts&, frmMain&) -> QDialog* { return nullptr; });
        QTest::newRow("logon, server panel")
            << Setup([](const DialogPorts&, frmMain& logon) -> QDialog* {
                   logon.findChild<QPushButton*>(u"cmdMain(2)"_s)->show();
                   logon.TrimForm(true);
                   return nullptr;
               });
        QTest::newRow("logon, time panel")
            << Setup([](const DialogPorts&, frmMain& logon) -> QDialog* {
                   logon.findChild<QPushButton*>(u"cmdCheckNetTime(3)"_s)->click();
                   return nullptr;
               });
        QTest::newRow("change password")
            << Setup([](const DialogPorts& ports, frmMain& logon) -> QDialog* {
                   return new frmChangePassword(ports, &logon);
               });
        QTest::newRow("validate user") << Setup([](const DialogPorts& ports, frmMain&) -> QDialog* {
            return new frmValidateUser(ports);
        });
        QTest::newRow("about") << Setup(
            [](const DialogPorts&, frmMain& logon) -> QDialog* { return new frmAbout(&logon); });
    }

    void everyFocusableControlShowsItsFocus()
    {
        QFETCH(Setup, setup);
        RecordingHostWindow host;
        frmMain logon({.messages = m_messages, .hostWindow = host});
        logon.Form_Load();
        logon.show();
        const std::unique_ptr<QDialog> other(
            setup({.messages = m_messages, .hostWindow = host}, logon));
        QDialog* dialog = other ? other.get() : &logon;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));

        QStringList unseen;
        int measured = 0;
        for (QWidget* control : dialog->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(dialog) ||
                control->objectName().isEmpty() || control->objectName().startsWith(u"qt_"))
                continue;
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            const QImage without = around(dialog, control);
            control->setFocus(Qt::TabFocusReason);
            QVERIFY(control->hasFocus());
            const QImage with = around(dialog, control);
            QCOMPARE(with.size(), without.size());
            int strong = 0;
            for (int y = 0; y < with.height(); ++y) {
                for (int x = 0; x < with.width(); ++x) {
                    if (contrastRatio(with.pixel(x, y), without.pixel(x, y)) >= 3.0)
                        ++strong;
                }
            }
            const int perimeter = 2 * (control->width() + control->height());
            if (strong < perimeter)
                unseen << u"%1 (%2 of %3 pixels)"_s.arg(control->objectName())
                              .arg(strong)
                              .arg(perimeter);
            ++measured;
        }
        QVERIFY(measured > 0);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(u", "_s)));
    }

    // The window system activates a dialog, and so gives its control the focus, after it
    // has been exposed: the ring is still in the first frame on screen, and adds no second.
    void ringIsInTheFirstFrameAndAddsNoOther()
    {
        RecordingHostWindow host;
        frmMain logon({.messages = m_messages, .hostWindow = host});
        logon.Form_Load();
        PaintCount paints;
        logon.installEventFilter(&paints);
        logon.show();
        QVERIFY(QTest::qWaitFor([&] { return paints.frames > 0; }));
        QVERIFY(QTest::qWaitForWindowActive(&logon));
        // What the first frame and the activation queued: an update handled in one round
        // posts the repaint that the next one paints.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        QCOMPARE(paints.frames, 1);

        const QImage frame = logon.screen()
                                 ->grabWindow(logon.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const auto* focused = logon.findChild<QLineEdit*>(u"txtIDNumber"_s);
        QVERIFY(focused->hasFocus());
        const QPoint top = focused->mapTo(&logon, QPoint(focused->width() / 2, 0));
        // One white pixel outside, then two black ones, above the middle of the control.
        QCOMPARE(QColor(frame.pixel(top - QPoint(0, 3))), QColor(Qt::white));
        QCOMPARE(QColor(frame.pixel(top - QPoint(0, 2))), QColor(Qt::black));
        QCOMPARE(QColor(frame.pixel(top - QPoint(0, 1))), QColor(Qt::black));
    }
};

ULMARO_TEST_MAIN(TestFocusVisible)
#include "TestFocusVisible.moc"
