// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-check: the workstation's self-test, as the user who runs it sees the component:
// the deployment file read and valid, the ODBC driver installed, the component and the
// fingerprint reader registered, the password database reached with the encryption the
// deployment asks for, and the database objects the component calls present. One line a
// check; exit status 0 when every check passed, 1 otherwise, 2 for a bad option.
#include "db/ConnectionString.h"
#include "db/DatabaseObjects.h"
#include "db/ServerPanel.h"
#include "db/SharedObjects.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

#include <ulmaro/ClassRegistry.h>
#include <ulmaro/CurrentUser.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace ulmaro;

namespace {

// Every check ends in report, which counts failures here, or in note, which prints without
// counting; main turns the count into the exit status. The deployment file comes first, because
// the reader and database checks run only when it is valid. One ServerPanel, working on Fields in
// place of a form, supplies both the connection string from which the driver is found and the
// connection itself. The object check then queries the shared connection which that leaves open.
int failures = 0;

void report(bool ok, const QString& check, const QString& detail)
{
    // Padding the status to 5 and the name to 10 characters keeps the details in one column; a
    // longer check name would push its own detail to the right.
    std::printf("%-5s %-10s %s\n", ok ? "ok" : "FAIL", check.toUtf8().constData(),
                detail.toUtf8().constData());
    if (!ok)
        ++failures;
}

void note(const QString& check, const QString& detail)
{
    std::printf("%-5s %-10s %s\n", "note", check.toUtf8().constData(), detail.toUtf8().constData());
}

// The server panel's fields, filled from the user's settings over the machine's.
class Fields : public ServerPanelView
{
public:
    // Indexed by casting ServerPanelView::Field, so the order must follow that enumeration and a
    // sixth field would need a longer array. The first three are printed by main as server,
    // database and login. An entry nobody sets keeps its starting value.
    QString values[5] = {u"(LOCAL)"_s, u"PASSWORD"_s, {}, {}, {}};
    QString text(Field field) const override { return values[int(field)]; }
    void setText(Field field, const QString& text) override { values[int(field)] = text; }
    bool fingerScanChecked() const override { return false; }
    void setFingerScanChecked(bool) override {}
    void TrimForm(bool) override {}
    void clearEmployeePassword() override {}
    void focusEmployeeNumber() override {}
    void setBusy(bool) override {}
};

// Answers Cancel at once and shows nothing, so the self-test never waits for a user. What went
// wrong with a connection reaches the output through the description ConnectServer fills in.
class NoMessages : public MessageBoxPort
{
public:
    Answer show(const QString&, const QString&, Icon, Buttons) override { return Answer::Cancel; }
};

bool checkDeployment()
{
    const auto settings = DeploymentSettings::current();
    try {
        // Invalid settings arrive as an exception; it becomes one failed line, and the false
        // result makes main leave out the checks that depend on these settings.
        settings->validate();
    } catch (const Error& error) {
        report(false, u"deployment"_s, error.description());
        return false;
    }
    report(true, u"deployment"_s, settings->path() + u" read and valid"_s);
    const QFileInfo file(settings->path());
    // A file readable by others earns a note, not a failure: the result stays true and the exit
    // status is unaffected.
    if (file.permissions() & QFileDevice::ReadOther)
        note(u"deployment"_s, u"%1 holds the cipher key and may hold the SQL password, and every "
                              "user of this machine can read it; chown root:GROUP and chmod 0640 "
                              "for a group of the component's users"_s.arg(settings->path()));
    return true;
}

void checkRegistration(const QString& check, const QString& progId, bool machineOnly)
{
    QString error;
    const auto registry = machineOnly
                              ? com::ClassRegistry::load(com::ClassRegistry::machinePath(), &error)
                              : com::ClassRegistry::loadMerged(&error);
    if (!registry) {
        report(false, check, error);
        return;
    }
    // Two lookups: the ProgID gives the class identifier, and that identifier's InprocServer32
    // entry gives the library path. Either one missing leaves library empty, reported as not
    // registered.
    const auto clsid = registry->value(progId + u"\\CLSID"_s);
    const auto library =
        clsid ? registry->value(u"CLSID\\%1\\InprocServer32"_s.arg(*clsid)) : std::nullopt;
    const QString where =
        machineOnly ? com::ClassRegistry::machinePath()
                    : com::ClassRegistry::path() + u" or "_s + com::ClassRegistry::machinePath();
    if (!library) {
        report(false, check, u"%1 is not registered in %2"_s.arg(progId, where));
        return;
    }
    // A registration alone does not pass: an entry whose library file is gone fails, with the path
    // shown.
    report(QFileInfo(*library).isFile(), check,
           u"%1 registered: %2%3"_s.arg(
               progId, *library, QFileInfo(*library).isFile() ? QString() : u" (no such file)"_s));
}

// Settles which registration counts before checking it. With only a user's registration and
// AllowUserReader off, two notes appear and nothing fails; with a machine registration as well,
// the user's is noted as ignored and the machine's is checked. With the setting on, the merged
// registry is used.
void checkReader()
{
    const auto settings = DeploymentSettings::current();
    const bool allowUser = settings->allowUserReader();
    QString error;
    const auto mine = com::ClassRegistry::load(&error);
    const bool userHasOne = mine && mine->value(u"ThumbGate.Reader\\CLSID"_s);
    const auto machine = com::ClassRegistry::load(com::ClassRegistry::machinePath(), &error);
    if (userHasOne && !allowUser)
        note(u"reader"_s,
             u"the user's registration of ThumbGate.Reader in %1 is ignored "
             "([Fingerprint] AllowUserReader is not yes)"_s.arg(com::ClassRegistry::path()));
    // Having no reader is a valid setup, so it is only noted; a reader that is registered must
    // then pass the full check.
    if (!(machine && machine->value(u"ThumbGate.Reader\\CLSID"_s)) && !(allowUser && userHasOne)) {
        note(u"reader"_s, u"no fingerprint reader is registered for this machine: finger scans "
                          "are unavailable"_s);
        return;
    }
    checkRegistration(u"reader"_s, u"ThumbGate.Reader"_s, !allowUser);
}

// Gives the first DRIVER field, in any letter case, or an empty string when there is none.
QString driverOf(const QString& odbc)
{
    for (const ConnectionStringField& field : parseConnectionString(odbc))
        if (field.name.compare(u"DRIVER"_s, Qt::CaseInsensitive) == 0)
            return field.value;
    return {};
}

// Needs an open connection. The hospital table's name comes from the deployment settings, so the
// table is looked for under the name configured there.
void checkObjects(const QSqlDatabase& database)
{
    const QStringList missing =
        missingDatabaseObjects(database, DeploymentSettings::current()->hospitalInfoTable());
    report(missing.isEmpty(), u"objects"_s,
           missing.isEmpty() ? u"the four procedures and the two tables are there"_s
                             : u"missing: "_s + missing.join(u", "_s));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool database = true;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument == u"--help" || argument == u"-h") {
            std::fputs("usage: ulmaro-check [--no-database]\n"
                       "Checks this workstation as the user who runs it: the deployment file,\n"
                       "the ODBC driver, the component's and the reader's registration, the\n"
                       "password database reached with the encryption asked for, and its\n"
                       "procedures and tables. One line a check; exit status 0 when all passed.\n"
                       "--no-database leaves out the last two. See ulmaro-check(1).\n",
                       stdout);
            return 0;
        }
        if (argument == u"--no-database") {
            database = false;
            continue;
        }
        // Options are taken in order and before any check runs, so a bad one ends with status 2
        // and no check lines. Given --help first, the usage is printed and later arguments are not
        // looked at.
        std::fprintf(stderr, "ulmaro-check: unknown option %s (see --help)\n",
                     argument.toLocal8Bit().constData());
        return 2;
    }

    const bool deploymentOk = checkDeployment();
    Fields fields;
    NoMessages messages;
    ServerPanel panel(fields, messages);
    panel.Load_Settings();
    // Must come after Load_Settings: the defaults are used only when loading left the driver
    // connection empty, and the connection string below is built from the result.
    if (fields.values[int(ServerPanelView::Field::DriverConnection)].isEmpty())
        panel.Default();
    QString driver;
    try {
        driver = driverOf(toOdbcConnectionString(
            panel.connectionString(), DeploymentSettings::current()->sqlServerOdbcDriver()));
    } catch (const Error& error) {
        report(false, u"driver"_s, error.description());
    }
    // Still empty after a failed conversion, which has already been reported, so one fault is not
    // counted twice.
    if (!driver.isEmpty()) {
        const QString library = odbcDriverLibrary(driver);
        // Two things must hold: unixODBC knows the driver by this name, and the library it names
        // exists as a file.
        report(!library.isEmpty() && QFileInfo(library).isFile(), u"driver"_s,
               library.isEmpty() ? u"the ODBC driver \"%1\" is not registered with unixODBC "
                                   "(odbcinst -q -d lists those that are)"_s.arg(driver)
                                 : u"%1: %2"_s.arg(driver, library));
    }
    checkRegistration(u"component"_s, QString::fromUtf16(CurrentUserProgID), false);
    // Whether a user's own reader counts is a deployment setting, so this waits for a valid file;
    // the invalid one has already been counted as a failure.
    if (deploymentOk)
        checkReader();

    if (database && deploymentOk) {
        QString description;
        const QString where =
            u"%1, database %2, as %3"_s.arg(fields.values[0], fields.values[1], fields.values[2]);
        // Success leaves the shared connection open for checkObjects; on failure the objects are
        // not checked, and the description explains why.
        if (panel.ConnectServer(&description)) {
            report(true, u"database"_s,
                   u"connected to %1 with Encrypt=%2"_s.arg(
                       where, DeploymentSettings::current()->encrypt()));
            checkObjects(sharedConnection()->database());
        } else {
            report(false, u"database"_s, u"%1: %2"_s.arg(where, description));
        }
    }
    sharedConnection()->Close();
    return failures == 0 ? 0 : 1;
}
