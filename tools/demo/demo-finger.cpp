// SPDX-License-Identifier: LGPL-2.1-or-later
// The demo's finger, for libfprint's virtual image device ($FP_VIRTUAL_IMAGE): it enrols
// the demo employees from the fixture images through the reader's helper and stores the
// prints with the enrolment login of the demo database, or places one touch. Demo code:
// built with the tests, never installed.
//
//   demo-finger enrol STATE_FILE EMPLOYEE=IMAGE ...
//   demo-finger touch IMAGE [N]
#include "HelperEnrolment.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace ulmaro;

namespace {

// The first argument picks the command. For an enrolment, the port and password are read from the
// state file and the database and the reader's helper are both made ready before the first image
// is used, so a setup failure stores nothing. Each employee then gets one scan and one insert; no
// transaction spans the loop, so a failing pair ends the run but does not undo the rows before it.
// A touch uses neither database nor helper.
QString stateValue(const QString& file, const QString& name)
{
    QFile state(file);
    if (!state.open(QIODevice::ReadOnly))
        return QString();
    // The '=' is part of the match, so PGPORT does not pick up a line for a longer name such as
    // PGPORT_OLD. For PGPORT=5433 the value starts at 6 + 1 = 7. The first matching line wins.
    for (const QByteArray& line : state.readAll().split('\n'))
        if (line.startsWith(name.toLatin1() + '='))
            return QString::fromUtf8(line.mid(name.size() + 1));
    return QString();
}

int enrol(const QStringList& args)
{
    QSqlDatabase station = QSqlDatabase::addDatabase(u"QODBC"_s);
    QString password = stateValue(args.value(0), u"LOGIN_PASSWORD"_s);
    // The password stands in braces in the connection string, where a single closing brace would
    // end it early: a}b has to go in as {a}}b}.
    password.replace(u"}"_s, u"}}"_s);
    station.setDatabaseName(u"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                            "Database=password;UID=ulmaro_enrol;PWD={%2}"_s.arg(
                                stateValue(args.value(0), u"PGPORT"_s), password));
    if (!station.open()) {
        std::fprintf(stderr, "demo-finger: %s\n", qPrintable(station.lastError().text()));
        return 1;
    }
    fprint::HelperClient helper;
    QString why;
    if (!helper.ensureReady(true, &why)) {
        std::fprintf(stderr, "demo-finger: %s\n", qPrintable(why));
        return 1;
    }
    test::VirtualFinger finger;
    for (const QString& pair : args.mid(1)) {
        // Only the first '=' separates the two, so an image path may contain more of them:
        // E1001=a=b.png gives E1001 and a=b.png.
        const QString employee = pair.section(u'=', 0, 0);
        const QByteArray image = pair.section(u'=', 1).toLatin1();
        const QByteArray stored = test::enrolThroughHelper(helper, finger, image.constData());
        QSqlQuery insert(station);
        insert.prepare(u"INSERT INTO Password.dbo.tbFingerprint (EmployeeID, Finger, Driver, "
                       "DeviceId, Template, EnrolledBy, WitnessedBy) VALUES (?, 7, ?, ?, ?, "
                       "'demo', 'demo')"_s);
        // Values bind by position, so this order must follow the question marks: EmployeeID,
        // Driver, DeviceId, Template.
        for (const QVariant& value : {QVariant(employee), QVariant(helper.driver()),
                                      QVariant(helper.deviceId()), QVariant(stored)})
            insert.addBindValue(value);
        // An empty template is refused before the insert runs, so no row without a print is
        // stored.
        if (stored.isEmpty() || !insert.exec()) {
            std::fprintf(stderr, "demo-finger: %s was not enrolled %s\n", qPrintable(employee),
                         qPrintable(insert.lastError().text()));
            return 1;
        }
        std::printf("   enrolled %s from %s\n", qPrintable(employee), image.constData());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // QImage and QPainter for the touches
    const QStringList args = app.arguments().mid(1);
    // The count includes the command word: enrol, the state file and at least one pair make three.
    if (args.value(0) == u"enrol"_s && args.size() >= 3)
        return enrol(args.mid(1));
    if (args.value(0) == u"touch"_s && args.size() >= 2) {
        const QByteArray image = args[1].toLatin1();
        test::VirtualFinger finger;
        return finger.place(test::touchOf(image.constData(), args.value(2, u"5"_s).toInt())) ? 0
                                                                                             : 1;
    }
    std::fprintf(stderr, "usage: demo-finger enrol STATE EMPLOYEE=IMAGE ... | touch IMAGE [N]\n");
    return 2;
}
