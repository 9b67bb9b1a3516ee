// SPDX-License-Identifier: LGPL-2.1-or-later
// Modal windows in tests: driveModal acts in the one a call opens, and no test may wait
// on a window nobody answers: a modal window that stays open longer than a test would
// ever leave one is closed, and the running test fails saying which (header only: it
// needs Qt Widgets and QtTest alone).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ulmaro::test {

// Runs modal, a call that opens a modal window and returns once it has closed, while
// drive acts in that window: inside the window's modal loop, once the active modal
// window is a W (named name, unless that is empty), is exposed and has done its opening
// work (a first tick after its first paint). A window the driver leaves open is then
// rejected, so the call returns at once. Gives whether the window opened: a call that
// opens none returns without waiting.
template <typename W = QDialog>
bool driveModal(const QString& name, const std::function<void(W*)>& drive,
                const std::function<void()>& modal)
{
    bool opened = false;
    QTimer poll; // bound to this call: a window that closes by itself leaves nothing pending
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QPointer<W> window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window || (!name.isEmpty() && window->objectName() != name))
            return;
        poll.stop();
        opened = true;
        if (QTest::qWaitForWindowExposed(window))
            QTest::qWait(20);
        if (window && window->isVisible())
            drive(window);
        if (window && window->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(window.data()))
                dialog->reject();
            else
                window->close();
        }
    });
    poll.start();
    modal();
    return opened;
}

class ModalWatchdog : public QObject
{
public:
    static constexpr qint64 patienceMs = 10000;

    explicit ModalWatchdog(QObject* parent = nullptr) : QObject(parent)
    {
        auto* timer = new QTimer(this);
        timer->setInterval(250);
        connect(timer, &QTimer::timeout, this, &ModalWatchdog::look);
        timer->start();
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_seen) {
            m_seen = modal;
            m_since.start();
            return;
        }
        if (!modal || m_since.elapsed() < patienceMs)
            return;
        const QString which =
            modal->objectName() + QStringLiteral(" \"") + modal->windowTitle() + u'"';
        modal->close();
        m_seen = nullptr;
        QTest::qFail(
            qPrintable(QStringLiteral("A modal window nobody answered was closed: ") + which),
            __FILE__, __LINE__);
    }

    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
};

} // namespace ulmaro::test

// QTEST_MAIN with the watchdog: for every test that shows windows.
#define ULMARO_TEST_MAIN(TestObject)                                                               \
    QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP() ulmaro::test::ModalWatchdog watchdog;)
