// SPDX-License-Identifier: LGPL-2.1-or-later
// The benchmarks: each figure is the ratio of the component's time (or count) to a
// baseline measured in the same run, over several repetitions (median and spread).
#include "TestSupport.h"
#include "cipher/DeploymentCipher.h"
#include "db/CommandExecution.h"
#include "db/ConnectionString.h"
#include "db/DatabaseContract.h"
#include "db/SharedObjects.h"
#include "state/CurrentUserState.h"
#include "ui/frmMain.h"

#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

struct Sample
{
    double median;
    double low;
    double high;
};

struct Pair
{
    Sample component;
    Sample baseline;
};

Sample summary(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// Component and baseline repetitions interleaved (and in turn first), so that both see
// the same load of a busy machine.
Pair measure(int repetitions, const std::function<double()>& component,
             const std::function<double()>& baseline)
{
    std::vector<double> ours, theirs;
    for (int i = 0; i < repetitions; ++i) {
        if (i % 2) {
            ours.push_back(component());
            theirs.push_back(baseline());
        } else {
            theirs.push_back(baseline());
            ours.push_back(component());
        }
    }
    return {summary(ours), summary(theirs)};
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void report(const char* figure, const Pair& pair, double aim)
{
    const Sample& component = pair.component;
    const Sample& baseline = pair.baseline;
    const double ratio = component.median / baseline.median;
    std::printf("%-44s %6.2fx  (aim <= %.2fx)  component %.3g s [%.3g..%.3g], baseline %.3g s "
                "[%.3g..%.3g]\n",
                figure, ratio, aim, component.median, component.low, component.high,
                baseline.median, baseline.low, baseline.high);
}

// Waits until the widget has painted once.
class FirstPaint : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double untilPainted(QWidget& widget, const std::function<void()>& show)
{
    FirstPaint paint;
    widget.installEventFilter(&paint);
    const double time = seconds([&] {
        show();
        while (!paint.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    widget.removeEventFilter(&paint);
    widget.hide();
    return time;
}

// The Enter flow from the click to the close, timed; loading and typing are not.
double signIn(frmMain& dialog)
{
    dialog.Form_Load();
    dialog.findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"E1001"_s);
    dialog.findChild<QLineEdit*>(u"txtPassword"_s)->setText(u"nurse1"_s);
    const double time = seconds([&] { dialog.cmdMain_Click(0); });
    if (currentUser().Connected != automationTrue)
        qFatal("the benchmark sign-in was refused");
    return time;
}

// The same database work without the component: connect, check, record, read the
// hospital, disconnect, each statement bounded by the same time-out as the component's.
void directCalls(const PgCluster& cluster, const QString& enciphered)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QODBC"_s, u"bench-direct"_s);
        // Encrypted as the component's connection is by default, so both pay for TLS.
        db.setDatabaseName(
            toOdbcConnectionString(cluster.connectionString(), QString(), Encryption::Yes));
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=15"_s);
        if (!db.open())
            qFatal("direct connection failed");
        for (const Command& command :
             {contract::checkLogIn(u"E1001"_s, enciphered, QString()),
              contract::saveLogIn(u"E1001"_s, QString()), contract::hospitalInfo()}) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(command.text);
            setQueryTimeout(query, 30);
            for (const Parameter& p : command.parameters)
                query.addBindValue(p.value);
            if (!query.exec())
                qFatal("direct call failed");
            while (query.next())
                query.record();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"bench-direct"_s);
}

// The logon dialog's controls, fonts, places, texts and access keys on a plain dialog,
// made directly with Qt: no control table, no settings, no load.
void buildPlainly(QDialog& plain, const frmMain& dialog)
{
    plain.setFixedSize(dialog.size());
    plain.setPalette(dialog.palette());
    plain.setAutoFillBackground(true);
    QHash<const QWidget*, QWidget*> copies;
    for (QWidget* original : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QWidget* copy = nullptr;
        if (auto* label = qobject_cast<QLabel*>(original)) {
            // A label shows its text or its picture: setting an empty picture clears the text.
            auto* made = new QLabel(&plain);
            if (label->pixmap().isNull()) {
                made->setText(label->text());
            } else {
                made->setPixmap(label->pixmap());
                made->setScaledContents(label->hasScaledContents());
            }
            made->setAlignment(label->alignment());
            copy = made;
        } else if (auto* box = qobject_cast<QLineEdit*>(original)) {
            auto* made = new QLineEdit(box->text(), &plain);
            made->setEchoMode(box->echoMode());
            copy = made;
        } else if (auto* button = qobject_cast<QPushButton*>(original)) {
            copy = new QPushButton(button->text(), &plain);
        } else if (auto* note = qobject_cast<QPlainTextEdit*>(original)) {
            auto* made = new QPlainTextEdit(note->toPlainText(), &plain);
            made->setFrameShape(note->frameShape());
            made->setVerticalScrollBarPolicy(note->verticalScrollBarPolicy());
            made->setHorizontalScrollBarPolicy(note->horizontalScrollBarPolicy());
            copy = made;
        } else if (auto* frame = qobject_cast<QGroupBox*>(original)) {
            copy = new QGroupBox(frame->title(), &plain);
        } else if (qobject_cast<QFrame*>(original)) {
            copy = new QFrame(&plain);
            copy->setAutoFillBackground(true);
        }
        if (!copy)
            continue;
        copy->setGeometry(original->geometry());
        copy->setFont(original->font());
        copy->setPalette(original->palette());
        copy->setVisible(original->isVisibleTo(&dialog));
        copies.insert(original, copy);
    }
    // A label with a buddy draws its access key underlined; one without draws the '&'.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        const auto* label = qobject_cast<const QLabel*>(it.key());
        if (label && label->buddy())
            static_cast<QLabel*>(it.value())->setBuddy(copies.value(label->buddy()));
    }
}

// The offscreen platform's notes about window hints say nothing about the figures.
QtMessageHandler defaultHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(u"does not support propagateSizeHints"_s) && defaultHandler)
        defaultHandler(type, context, message);
}

// Statements since the last reset, which counts itself.
qint64 statementsSince(PasswordDb& db)
{
    return -1 + db.scalar(u"SELECT coalesce(sum(calls), 0) FROM pg_stat_statements s "
                          "JOIN pg_roles r ON r.oid = s.userid WHERE r.rolname <> 'postgres'"_s)
                    .toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    defaultHandler = qInstallMessageHandler(quietOffscreen);
    QApplication app(argc, argv);
    const int repetitions = 61;
    const PgCluster cluster = PgCluster::fromEnvironment();
    storeClusterSettings(cluster);
    PasswordDb db;
    ScriptedMessageBox messages;
    RecordingHostWindow host;
    frmMain dialog({.messages = messages, .hostWindow = host});
    std::printf("Benchmarks (%d repetitions, component and baseline interleaved; median "
                "[min..max])\n",
                repetitions);

    // 1. One accepted sign-in against the same calls made directly.
    const QString enciphered = cryptWithDeployment(u"E"_s, u"nurse1"_s);
    signIn(dialog); // warm both paths once
    directCalls(cluster, enciphered);
    report("sign-in (Enter to close) vs direct QtSql",
           measure(
               repetitions, [&] { return signIn(dialog); },
               [&] { return seconds([&] { directCalls(cluster, enciphered); }); }),
           1.05);

    // 2. Statements the server received for one sign-in against the contract's three
    //    (check, hospital info, log-on record) plus what the driver sends on connecting.
    db.exec(u"SELECT pg_stat_statements_reset()"_s);
    signIn(dialog);
    const qint64 signInStatements = statementsSince(db);
    if (qEnvironmentVariableIsSet("ULMARO_BENCH_STATEMENTS"))
        std::printf(
            "%s\n",
            qPrintable(db.scalar(
                u"SELECT string_agg(calls || '  ' || query, E'\\n') FROM pg_stat_statements s "
                "JOIN pg_roles r ON r.oid = s.userid WHERE r.rolname <> 'postgres'"_s)));
    db.exec(u"SELECT pg_stat_statements_reset()"_s);
    {
        Connection bare;
        bare.Open(cluster.connectionString());
    }
    const qint64 connectStatements = statementsSince(db);
    std::printf("%-44s %6.2fx  (aim 1.00x)  %lld statements; contract 3 + driver on connect %lld\n",
                "statements per sign-in vs contract",
                double(signInStatements) / double(3 + connectStatements),
                static_cast<long long>(signInStatements),
                static_cast<long long>(connectStatements));

    // 3. The logon dialog, loaded afresh, to its first painted frame against a plain
    //    dialog with the same controls made directly, copied once the dialog has been
    //    shown (showing settles its size).
    untilPainted(dialog, [&] {
        dialog.Form_Load();
        dialog.show();
    });
    QDialog plain;
    buildPlainly(plain, dialog);
    untilPainted(plain, [&] { plain.show(); });
    report("logon dialog to first paint vs the same, plain",
           measure(
               repetitions,
               [&] {
                   return untilPainted(dialog, [&] {
                       dialog.Form_Load();
                       dialog.show();
                   });
               },
               [&] { return untilPainted(plain, [&] { plain.show(); }); }),
           1.3);

    // 4. Have_Rights late-bound by name against the vtable call.
    const com::ComPtr<IDispatch> object = com::createObject(u"Ulmaro_User.clsCurrentUser"_s);
    const auto user = object.query<_clsCurrentUser>(IID__clsCurrentUser);
    currentUser().UserRights = u"ABC"_s;
    const int calls = 20000;
    com::Bstr asked(u"XC"_s);
    // As a late-bound client calls: the name looked up each time, the argument a BSTR
    // variable it already holds.
    com::Variant argument(u"XC"_s);
    LPOLESTR name = const_cast<LPOLESTR>(u"Have_Rights");
    report("Have_Rights: Invoke by name vs vtable",
           measure(
               repetitions,
               [&] {
                   return seconds([&] {
                       for (int i = 0; i < calls; ++i) {
                           DISPID id = 0;
                           object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
                           DISPPARAMS params{argument.get(), nullptr, 1, 0};
                           VARIANT result;
                           VariantInit(&result);
                           if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params,
                                                     &result, nullptr, nullptr)))
                               qFatal("Invoke failed");
                       }
                   });
               },
               [&] {
                   return seconds([&] {
                       VARIANT_BOOL granted = 0;
                       for (int i = 0; i < calls; ++i)
                           user->Have_Rights(asked.get(), &granted);
                   });
               }),
           1.5);

    // 5. Loading the library and making the first object against loading Qt Widgets,
    //    each in a fresh process that starts with only the runtime (and Qt Core) linked.
    auto child = [&](const QString& what) {
        return seconds([&] {
            if (QProcess::execute(QStringLiteral(ULMARO_LOAD_CHILD), {what}) != 0)
                qFatal("the load child failed");
        });
    };
    // Process starts vary the most with a busy machine: twice the repetitions.
    report("load + first object vs loading Qt Widgets",
           measure(
               2 * repetitions, [&] { return child(u"component"_s); },
               [&] { return child(u"widgets"_s); }),
           1.2);
    return 0;
}
