// SPDX-License-Identifier: LGPL-2.1-or-later
// A small host program: shows the logon dialog as a workstation program would, then
// prints who signed in as name=value lines. It never prints a password.
#include "state/CurrentUserState.h"
#include "state/Rights.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
void print(const char* name, const QString& value)
{
    std::printf("%s=%s\n", name, value.toUtf8().constData());
}

QString boolean(ulmaro::AutomationBool value)
{
    return QString::number(value ? -1 : 0);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Shows the logon dialog and prints the signed-in employee."_s);
    parser.addHelpOption();
    const QCommandLineOption dept(u"dept"_s, u"The host's department code."_s, u"CODE"_s);
    const QCommandLineOption rights(u"rights"_s, u"Rights characters to test."_s, u"CHARS"_s);
    const QCommandLineOption validate(
        u"validate"_s, u"After the logon dialog, ask an employee to validate (ID given: locked)."_s);
    parser.addOptions({dept, rights, validate});
    parser.addPositionalArgument(u"ID"_s, u"With --validate: the employee number to validate."_s,
                                 u"[ID]"_s);
    parser.process(app);

    ulmaro::CurrentUserState& user = ulmaro::currentUser();
    user.PasswordDeptCode = parser.value(dept);
    ulmaro::frmMain::ShowMain();

    std::printf("Connected=%s\n", boolean(user.Connected).toUtf8().constData());
    print("EmployeeCode", user.EmployeeCode);
    print("EmployeeName", user.EmployeeName);
    print("Initial", user.Initial);
    print("Position", user.Position);
    print("Station", user.Station);
    print("UserRights", user.UserRights);
    print("PasswordDeptCode", user.PasswordDeptCode);
    print("ServerName", user.ServerName);
    print("Database", user.Database);
    print("UserID", user.UserID);
    print("DriverConnection", user.DriverConnection);
    print("CompanyName", user.CompanyName);
    print("CompanyAddress", user.CompanyAddress);
    print("hwndParentForm", QString::number(user.hwndParentForm));
    if (parser.isSet(rights)) {
        bool granted = false;
        try {
            granted = ulmaro::HasAnyRight(parser.value(rights));
        } catch (...) {
        }
        print("Have_Rights", QString::number(granted ? -1 : 0));
    }
    if (parser.isSet(validate)) {
        const QStringList ids = parser.positionalArguments();
        print("ValidatedUserID", ulmaro::ValidateUserID(ids.value(0), true));
    }
    return 0;
}
