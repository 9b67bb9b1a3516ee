// SPDX-License-Identifier: LGPL-2.1-or-later
// A small host program, written as a host of the hospital system would write one: it
// creates the component's class by its ProgID, shows the logon dialog, and prints who
// signed in as name=value lines. It never prints a password.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;
using ulmaro::com::Bstr;
using ulmaro::com::ComPtr;

namespace {

void print(const char* name, const QString& value)
{
    // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough for
    // printf; a pointer to them must not be kept beyond it.
    std::printf("%s=%s\n", name, value.toUtf8().constData());
}

// Takes the getter as a member pointer, since the text properties share one signature; a new text
// property needs only one more call in main().
void printText(const char* name, _clsCurrentUser* user, HRESULT (_clsCurrentUser::*get)(BSTR*))
{
    Bstr text;
    (user->*get)(text.put());
    print(name, text.text());
}

} // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Shows the logon dialog and prints the signed-in employee. See ulmaro-logon(1)."_s);
    parser.addHelpOption();
    const QCommandLineOption dept(u"dept"_s, u"The host's department code."_s, u"CODE"_s);
    const QCommandLineOption rights(u"rights"_s, u"Rights characters to test."_s, u"CHARS"_s);
    const QCommandLineOption validate(
        u"validate"_s,
        u"After the logon dialog, ask an employee to validate (ID given: locked)."_s);
    parser.addOptions({dept, rights, validate});
    parser.addPositionalArgument(u"ID"_s, u"With --validate: the employee number to validate."_s,
                                 u"[ID]"_s);
    {
        // --help and a bad option are answered before any display is needed.
        const QCoreApplication parsing(argc, argv);
        // process() ends the program itself for --help or an unknown option. The inner block
        // destroys this application object before QApplication is made, as Qt allows only one at a
        // time; the parser stays outside because its values are read later.
        parser.process(parsing);
    }
    // QApplication would abort without a display, so this ends with a plain message first.
    // QT_QPA_PLATFORM counts as well, because it can name a platform such as offscreen that needs
    // no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "ulmaro-logon: no display to show the dialog on (DISPLAY and "
                             "WAYLAND_DISPLAY are not set)\n");
        return 1;
    }
    QApplication app(argc, argv);

    // Declared after the application object, so it is released before that object is destroyed.
    ComPtr<_clsCurrentUser> user;
    const HRESULT created = createCurrentUser(user.put());
    if (FAILED(created)) {
        // The runtime's error object says why: not registered, or a damaged registry.
        const auto why = ulmaro::com::takeErrorInfo();
        std::fprintf(stderr, "ulmaro-logon: cannot create %s (0x%08X): %s\n",
                     QString::fromUtf16(CurrentUserProgID).toUtf8().constData(),
                     static_cast<unsigned>(created),
                     why ? why->description.toUtf8().constData()
                         : "register the component with ulmaro-regsvr libCurrentUser.so");
        return 1;
    }

    // Set before ShowMain() so that the code is in place when the dialog runs. Without --dept the
    // value is an empty text.
    user->put_PasswordDeptCode(Bstr(parser.value(dept)).get());
    // A failure here is reported but does not end the program: the properties are still printed
    // and the exit status stays 0. A script should read the Connected line, not the status.
    if (const HRESULT shown = user->ShowMain(); FAILED(shown)) {
        const auto why = ulmaro::com::takeErrorInfo();
        std::fprintf(stderr, "ulmaro-logon: the logon dialog was not shown (0x%08X): %s\n",
                     static_cast<unsigned>(shown),
                     why ? why->description.toUtf8().constData() : "");
    }

    // VARIANT_TRUE is -1, so a signed-in employee prints as Connected=-1 and no sign-in as
    // Connected=0.
    VARIANT_BOOL connected = VARIANT_FALSE;
    user->get_Connected(&connected);
    print("Connected", QString::number(connected));
    printText("EmployeeCode", user.get(), &_clsCurrentUser::get_EmployeeCode);
    printText("EmployeeName", user.get(), &_clsCurrentUser::get_EmployeeName);
    printText("Initial", user.get(), &_clsCurrentUser::get_Initial);
    printText("Position", user.get(), &_clsCurrentUser::get_Position);
    printText("Station", user.get(), &_clsCurrentUser::get_Station);
    printText("UserRights", user.get(), &_clsCurrentUser::get_UserRights);
    printText("PasswordDeptCode", user.get(), &_clsCurrentUser::get_PasswordDeptCode);
    printText("ServerName", user.get(), &_clsCurrentUser::get_ServerName);
    printText("Database", user.get(), &_clsCurrentUser::get_Database);
    printText("UserID", user.get(), &_clsCurrentUser::get_UserID);
    printText("DriverConnection", user.get(), &_clsCurrentUser::get_DriverConnection);
    printText("CompanyName", user.get(), &_clsCurrentUser::get_CompanyName);
    printText("CompanyAddress", user.get(), &_clsCurrentUser::get_CompanyAddress);
    std::int32_t window = 0;
    user->get_hwndParentForm(&window);
    print("hwndParentForm", QString::number(window));
    if (parser.isSet(rights)) {
        VARIANT_BOOL granted = VARIANT_FALSE;
        const HRESULT hr = user->Have_Rights(Bstr(parser.value(rights)).get(), &granted);
        // A failed HRESULT has its top bit set and so always fills the eight hex digits: E_FAIL
        // prints as "error 0x80004005". Otherwise the line holds -1 or 0, as for Connected.
        print("Have_Rights", FAILED(hr) ? u"error 0x%1"_s.arg(static_cast<unsigned>(hr), 8, 16)
                                        : QString::number(granted));
    }
    if (parser.isSet(validate)) {
        // value(0) gives an empty text when no ID was typed, so the call below always has a number
        // to point at.
        const Bstr number(parser.positionalArguments().value(0));
        // The method takes pointers, so its arguments need variables of their own. This one only
        // copies the pointer; number still owns the text and must outlive the call.
        BSTR id = number.get();
        VARIANT_BOOL allowFingerScan = VARIANT_TRUE;
        Bstr result;
        user->ValidateUserID(&id, &allowFingerScan, result.put());
        print("ValidatedUserID", result.text());
    }
    return 0;
}
