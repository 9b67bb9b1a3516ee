// SPDX-License-Identifier: LGPL-2.1-or-later
// A host that shows the logon dialog and signs an employee in as a person would, by the
// dialog's own controls (offscreen): signin EMPLOYEE PASSWORD. Prints Connected=.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    _clsCurrentUser* user = nullptr;
    if (FAILED(createCurrentUser(&user)))
        return 1;
    // Types into the dialog once it is shown, and presses Enter; gives up after a while.
    int tries = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (++tries > 200) {
            if (dialog)
                dialog->close();
            return;
        }
        auto* number =
            dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("txtIDNumber")) : nullptr;
        auto* enter =
            dialog ? dialog->findChild<QPushButton*>(QStringLiteral("cmdMain(0)")) : nullptr;
        if (!number || !enter)
            return;
        typist.stop();
        number->setText(QString::fromLocal8Bit(argv[1]));
        dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))
            ->setText(QString::fromLocal8Bit(argv[2]));
        enter->click();
    });
    typist.start(50);
    user->ShowMain();
    VARIANT_BOOL connected = 0;
    user->get_Connected(&connected);
    std::printf("Connected=%d\n", connected);
    user->Release();
    return connected ? 0 : 1;
}
