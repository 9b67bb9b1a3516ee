// SPDX-License-Identifier: LGPL-2.1-or-later
// No test may wait on a window nobody answers: a modal window that stays open longer
// than a test would ever leave one is closed, and the running test fails saying which
// (header only: it needs Qt Widgets and QtTest alone).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace ulmaro::test {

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
