// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog under a real window manager that frames it: the designed outer size
// holds from the first showing, once the frame is known.
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/Twips.h"
#include "ui/frmMain.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

class TestWindowFrame : public QObject
{
    Q_OBJECT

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
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The manager's frame arrives after the window is mapped.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.frameGeometry().size() != dialog.geometry().size(), 5000);
        QTRY_COMPARE(dialog.frameGeometry().size(), twipsToPixels(frmMain::compactSize));
    }
};

ULMARO_TEST_MAIN(TestWindowFrame)
#include "TestWindowFrame.moc"
