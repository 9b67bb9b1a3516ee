// SPDX-License-Identifier: LGPL-2.1-or-later
// The logon dialog as a screen reader reads it: over the accessibility bus (AT-SPI), from
// a connection of the reader's own, walking the tree Qt's bridge exports and hearing its
// events, on a real display.
#include "TestSupport.h"
#include "ui/WidgetMessageBox.h"
#include "ui/frmMain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {
// Long enough for a slow display, and the bound on every wait for the bus.
constexpr int callTimeoutMs = 10000;
const QString accessible = u"org.a11y.atspi.Accessible"_s;

// An object on the bus is known by both together: the path alone may occur in several
// applications.
struct Node
{
    QString service;
    QString path;
};

// One event as the reader hears it: the object it is about and what changed.
struct Heard
{
    // Only the path is kept, so events are told apart by object and not by sender.
    QString path;
    QString detail;
};
} // namespace

// Hears the bridge's events on a thread of its own, so that they reach it while this
// process's main thread is blocked.
class EventEar : public QObject
{
    Q_OBJECT
public:
    // Returns a copy made under the lock, so the caller can go through it while more events come
    // in.
    QList<Heard> heard()
    {
        QMutexLocker lock(&m_mutex);
        return m_heard;
    }
    bool wasHeard(const QString& path, const QString& detail)
    {
        const QList<Heard> all = heard();
        return std::any_of(all.begin(), all.end(), [&](const Heard& one) {
            return one.path == path && one.detail == detail;
        });
    }
    // The semaphore keeps its count. A permit left from a forgotten event only makes waitBlocked()
    // look once more, since that goes by the list.
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_heard.clear();
    }
    // Waits without running this thread's event loop, as blocking work does.
    bool waitBlocked(const QString& path, const QString& detail, int timeoutMs)
    {
        // One deadline for the whole wait: other events wake the loop but do not lengthen it.
        const QDeadlineTimer deadline(timeoutMs);
        // The list is looked at before waiting, so an event that came before the call is found as
        // well.
        while (!wasHeard(path, detail))
            if (!m_arrived.tryAcquire(1, int(deadline.remainingTime())))
                return false;
        return true;
    }

public Q_SLOTS:
    // Runs on the ear's own thread. The event is in the list before the permit is released, so a
    // waiter that wakes finds it there. An event without arguments is kept with an empty detail.
    void event(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        {
            QMutexLocker lock(&m_mutex);
            m_heard.append({message.path(), args.value(0).toString()});
        }
        m_arrived.release();
    }

private:
    QSemaphore m_arrived;
    QMutex m_mutex;
    QList<Heard> m_heard;
};

// A screen reader's connection to the accessibility bus.
class AtSpiReader
{
public:
    // The name gives the reader a connection apart from the one Qt's bridge uses, so its calls go
    // over the bus as another program's would.
    explicit AtSpiReader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, u"screen-reader"_s))
    {
    }
    // The connection goes first, so no new events are sent to the ear. Its thread is then ended
    // and waited for, because the ear is destroyed with the members afterwards and its thread must
    // not be running by then.
    ~AtSpiReader()
    {
        QDBusConnection::disconnectFromBus(u"screen-reader"_s);
        m_earThread.quit();
        m_earThread.wait(callTimeoutMs);
    }
    AtSpiReader(const AtSpiReader&) = delete;
    AtSpiReader& operator=(const AtSpiReader&) = delete;

    bool connected() const { return m_bus.isConnected(); }

    // The answer waits with the event loop running: this process's bridge answers from
    // the main thread.
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& args = {})
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(args);
        // A failed call comes back as an error message, not as an exception: callers look at its
        // type or read an empty value from it.
        return m_bus.call(message, QDBus::BlockWithGui, callTimeoutMs);
    }

    QString text(const Node& node, const QString& property)
    {
        const QDBusMessage reply =
            call(node, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {accessible, property});
        // The property comes wrapped in a D-Bus variant and is unwrapped twice. A failed call
        // gives an empty string, the same as an empty property.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    QList<Node> children(const Node& node)
    {
        QList<Node> nodes;
        const QDBusMessage reply = call(node, accessible, u"GetChildren"_s);
        // An object that cannot answer, perhaps because it has just gone, counts as one without
        // children, and the walk goes on.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return nodes;
        // The reply is an array of pairs, service and path. Each begin needs its end in the same
        // order, or the next pair is read from the wrong place.
        const auto array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            Node child;
            QDBusObjectPath path;
            array.beginStructure();
            array >> child.service >> path;
            array.endStructure();
            child.path = path.path();
            nodes << child;
        }
        array.endArray();
        return nodes;
    }

    // The applications the registry knows, by name.
    std::optional<Node> application(const QString& name)
    {
        // The registry's root object has the running applications as its children.
        for (const Node& app :
             children({u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/accessible/root"_s}))
            if (text(app, u"Name"_s) == name)
                return app;
        return std::nullopt;
    }

    // Depth first, as a reader walks a window.
    std::optional<Node> find(const Node& from, const std::function<bool(const Node&)>& wanted)
    {
        // The starting node is tried first, then each child with all that lies beneath it. Each
        // step is a call over the bus, so the walk stops at the first match.
        if (wanted(from))
            return from;
        for (const Node& child : children(from))
            if (auto found = find(child, wanted))
                return found;
        return std::nullopt;
    }
    // With several nodes of the same name, the first in the walk is the one returned.
    std::optional<Node> named(const Node& from, const QString& name)
    {
        return find(from, [&](const Node& node) { return text(node, u"Name"_s) == name; });
    }

    // What a reader asks the registry for: the bridge sends only events someone listens
    // to.
    bool listen(const QString& event)
    {
        // The ear is made and connected once; later calls only register a further event.
        if (!m_ear) {
            m_ear = std::make_unique<EventEar>();
            m_earThread.start();
            // Moved before it is connected, so that even the first event is delivered on the ear's
            // thread and not on the main one.
            m_ear->moveToThread(&m_earThread);
            // The empty service and path stand for any sender and any object. The signals' names
            // on the bus differ from the event names given to the registry, "PropertyChange"
            // against "object:property-change".
            for (const QString& member : {u"PropertyChange"_s, u"StateChanged"_s})
                if (!m_bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, member,
                                   m_ear.get(), SLOT(event(QDBusMessage))))
                    return false;
        }
        const QDBusMessage reply =
            call({u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/registry"_s},
                 u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s, {event});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // Only to be called after listen(), which creates the ear.
    EventEar& ear() { return *m_ear; }

private:
    QDBusConnection m_bus;
    QThread m_earThread;
    std::unique_ptr<EventEar> m_ear;
};

// One dialog and one reader serve all the tests, so each test that changes the dialog's state puts
// it back. The dialog and its bridge live on the main thread, which decides how a test may wait:
// by running the event loop when the bridge has to answer, or blocked when that is the point of
// the test.
class TestAtSpi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AtSpiReader> m_reader;
    // Declared before the dialog, which works with both, so they are destroyed after it.
    ScriptedMessageBox m_messages;
    ScriptedKeyboard m_keyboard;
    std::unique_ptr<frmMain> m_dialog;
    Node m_app;

    QLineEdit* box(const QString& name) { return m_dialog->findChild<QLineEdit*>(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // The variable's value is itself the reason, and goes into the skip message. A skip here
        // skips every test of the class.
        for (const char* missing : {"ULMARO_NO_WM", "ULMARO_NO_ATSPI"})
            if (qEnvironmentVariableIsSet(missing))
                QSKIP(qPrintable(qEnvironmentVariable(missing) +
                                 u": reads the dialog over a private accessibility bus "
                                 "(tests/fixtures/atspi-bus.sh under xvfb-wm.sh)"_s));
        // Where a reader finds the accessibility bus: the session bus tells it.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s,
                                           u"GetAddress"_s),
            QDBus::Block, callTimeoutMs);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        m_reader = std::make_unique<AtSpiReader>(reply.arguments().value(0).toString());
        QVERIFY(m_reader->connected());
        // Asked for before the dialog exists, so no change of its properties goes by unheard.
        QVERIFY(m_reader->listen(u"object:property-change"_s));

        m_dialog =
            std::make_unique<frmMain>(DialogPorts{.messages = m_messages, .keyboard = m_keyboard});
        m_dialog->Form_Load();
        m_dialog->TrimForm(true); // the server panel too
        m_dialog->show();
        // The window must be shown and active before the tests begin, because the Caps Lock test
        // depends on a box really getting the focus.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));

        // The bridge registers this application with the registry once it is on the bus.
        std::optional<Node> app;
        // Registration takes its own time, so the search is repeated. The application found
        // becomes the root from which every test walks.
        QTRY_VERIFY_WITH_TIMEOUT((app = m_reader->application(QCoreApplication::applicationName())),
                                 10000);
        m_app = *app;
    }

    void cleanupTestCase()
    {
        // The dialog goes while the reader is still connected. After a skip both are null, and
        // this does nothing.
        m_dialog.reset();
        m_reader.reset();
    }

    void theControlsAreReadByTheirNames_data()
    {
        // A null description means that only the name is checked.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("server box") << u"Server name"_s << QString();
        QTest::newRow("server password") << u"Server password"_s << QString();
        QTest::newRow("Server button") << u"Server"_s << u"The server panel is shown."_s;
    }

    void theControlsAreReadByTheirNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        const std::optional<Node> node = m_reader->named(m_app, name);
        QVERIFY2(node, qPrintable(name));
        if (!description.isNull())
            QCOMPARE(m_reader->text(*node, u"Description"_s), description);
    }

    void theCapsLockNoticeIsReadOnItsBox()
    {
        const std::optional<Node> password = m_reader->named(m_app, u"Password"_s);
        QVERIFY(password);
        // Asks over the bus each time, so it gives what a reader would be told at that moment.
        const auto description = [&] { return m_reader->text(*password, u"Description"_s); };
        QVERIFY(!description().contains(u"Caps Lock"_s));

        // Drops the events of the setup and of earlier tests, so the one heard below belongs to
        // this change.
        m_reader->ear().forget();
        // Set before the focus moves: the notice is expected as soon as the box has the focus.
        m_keyboard.capsLock = true;
        box(u"txtPassword"_s)->setFocus();
        QVERIFY(m_dialog->findChild<QWidget*>(u"capsLockNotice"_s)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_reader->ear().wasHeard(password->path, u"accessible-description"_s), 10000);
        // The notice has to come first, so that it is read out before anything else the
        // description holds.
        QVERIFY2(description().startsWith(u"Caps Lock is on."_s), qPrintable(description()));

        m_keyboard.capsLock = false;
        // Leaving the box takes the notice away and returns the dialog to how the test found it.
        box(u"txtIDNumber"_s)->setFocus();
        QVERIFY(!description().contains(u"Caps Lock"_s));
    }

    void theBusyStateIsHeardWhileTheWorkBlocks()
    {
        const std::optional<Node> dialog = m_reader->named(m_app, m_dialog->windowTitle());
        QVERIFY(dialog);
        const auto description = [&] { return m_reader->text(*dialog, u"Description"_s); };
        const QString before = description();
        // If the busy text were there already, the checks below would prove nothing.
        QVERIFY(before != WaitPointer::busyText());

        WaitPointer pointer;
        m_reader->ear().forget();
        pointer.setBusy(true);
        // Blocking work holds this thread: the reader still hears the change.
        QVERIFY(m_reader->ear().waitBlocked(dialog->path, u"accessible-description"_s, 10000));
        // Reading the text needs the bridge's answer from this thread, and the call runs the event
        // loop for it; the wait before did not.
        QCOMPARE(description(), WaitPointer::busyText());
        pointer.setBusy(false);
        // The description from before comes back; it is not merely emptied.
        QCOMPARE(description(), before);
    }
};

QTEST_MAIN(TestAtSpi)
#include "TestAtSpi.moc"
