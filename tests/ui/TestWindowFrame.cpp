// SPDX-License-Identifier: LGPL-2.1-or-later
// The dialogs under a real window manager that frames them: the designed sizes hold from
// the first showing, and the outer frame stands centred on the screen, once the frame is
// known.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"
#include "ui/frmAbout.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

using DialogMaker = std::function<QDialog*(const DialogPorts&, QWidget* logon)>;
Q_DECLARE_METATYPE(DialogMaker)

class TestWindowFrame : public QObject
{
    Q_OBJECT

    static void waitForTheFrame(QWidget& dialog)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The manager's frame arrives after the window is mapped.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.frameGeometry().size() != dialog.geometry().size(), 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("ULMARO_NO_WM"))
            QSKIP(qPrintable(qEnvironmentVariable("ULMARO_NO_WM") +
                             u": runs the dialog under a real window manager "
                             "(tests/fixtures/xvfb-wm.sh)"_s));
    }

    void theFirstShowingHasTheDesignedOuterSize()
    {
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain dialog({.messages = messages, .hostWindow = host});
        dialog.Form_Load();
        dialog.show();
        waitForTheFrame(dialog);
        QTRY_COMPARE(dialog.frameGeometry().size(), twipsToPixels(frmMain::compactSize));
    }

    void theSecondaryDialogsStandCentredOnTheScreen_data()
    {
        QTest::addColumn<DialogMaker>("make");
        QTest::addColumn<QSize>("clientTwips");
        QTest::newRow("change password")
            << DialogMaker([](const DialogPorts& ports, QWidget* logon) -> QDialog* {
                   return new frmChangePassword(ports, logon);
               })
            << QSize(5460, 2850);
        QTest::newRow("validate user")
            << DialogMaker([](const DialogPorts& ports, QWidget*) -> QDialog* {
                   return new frmValidateUser(ports);
               })
            << QSize(7065, 2040);
        QTest::newRow("about") << DialogMaker([](const DialogPorts&, QWidget* logon) -> QDialog* {
            return new frmAbout(logon);
        }) << QSize(5910, 4200);
    }

    // Centred on the screen, not over the logon dialog, which stands in a corner here.
    void theSecondaryDialogsStandCentredOnTheScreen()
    {
        QFETCH(DialogMaker, make);
        QFETCH(QSize, clientTwips);
        ScriptedMessageBox messages;
        RecordingHostWindow host;
        frmMain logon({.messages = messages, .hostWindow = host});
        logon.Form_Load();
        logon.show();
        waitForTheFrame(logon);
        logon.move(0, 0);
        QTRY_COMPARE(logon.frameGeometry().topLeft(), QPoint(0, 0));

        const std::unique_ptr<QDialog> dialog(
            make({.messages = messages, .hostWindow = host}, &logon));
        dialog->show();
        waitForTheFrame(*dialog);
        const QPoint centre = dialog->screen()->availableGeometry().center();
        QTRY_VERIFY((dialog->frameGeometry().center() - centre).manhattanLength() <= 1);
        QCOMPARE(dialog->geometry().size(), twipsToPixels(clientTwips));
    }
};

ULMARO_TEST_MAIN(TestWindowFrame)
#include "TestWindowFrame.moc"
