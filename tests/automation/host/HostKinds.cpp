// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-test-host KIND: a host program of the given kind that loads the component
// through the class registry and tries what could end a careless guest's host:
//   plain     no application object at all (a C host)
//   core      a QCoreApplication (a console host)
//   gui       a QApplication
//   gui-again a QApplication, deleted after the calls and made afresh for a second round
//   thread    a QApplication, every call made from a worker thread
// It prints what each call gave as name=value lines and "done" at the end. A thread
// beside it stands for the employee: it closes any modal window that appears.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using ulmaro::com::Bstr;
using ulmaro::com::ComPtr;

namespace {

std::atomic<int> windowsClosed{0};

void print(const char* name, const QString& value)
{
    std::printf("%s=%s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

QString hex(HRESULT hr)
{
    return QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'));
}

// The HRESULT, and what the thread's error object says of a failure.
void printResult(const char* name, HRESULT hr)
{
    QString text = hex(hr);
    if (FAILED(hr)) {
        if (const auto why = ulmaro::com::takeErrorInfo())
            text += u' ' + why->description;
    }
    print(name, text);
}

// A number printed and read with the C library, as a C host does: "3.14 1.5" in the C
// locale, "3,14 1" in a German one.
void printNumbers(const char* name)
{
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 3.14);
    char read[16];
    std::snprintf(read, sizeof read, "%g", std::strtod("1.5", nullptr));
    print(name, QString::fromLatin1(printed) + u' ' + QString::fromLatin1(read));
}

void tryEverything()
{
    printNumbers("numbers.before");
    ComPtr<_clsCurrentUser> user;
    const HRESULT created = createCurrentUser(user.put());
    printResult("created", created);
    if (FAILED(created))
        return;

    Bstr result;
    printResult("Can_LogIn.hr", user->Can_LogIn(result.put()));
    print("Can_LogIn", result.text());
    printNumbers("numbers.Can_LogIn");
    printResult("ShowMain", user->ShowMain());
    printNumbers("numbers.ShowMain");
    Bstr validated;
    printResult("ValidateUserID", user->ValidateUserID(nullptr, nullptr, validated.put()));
    printNumbers("numbers.ValidateUserID");

    int failedGets = 0;
    using Get = HRESULT (_clsCurrentUser::*)(BSTR*);
    for (Get get : {&_clsCurrentUser::get_ServerName, &_clsCurrentUser::get_Database,
                    &_clsCurrentUser::get_UserID, &_clsCurrentUser::get_ServerPassword,
                    &_clsCurrentUser::get_UlmaroPassword, &_clsCurrentUser::get_Position,
                    &_clsCurrentUser::get_EmployeeName, &_clsCurrentUser::get_Initial,
                    &_clsCurrentUser::get_Station, &_clsCurrentUser::get_PasswordDeptCode,
                    &_clsCurrentUser::get_EmployeeCode, &_clsCurrentUser::get_UserRights,
                    &_clsCurrentUser::get_Password, &_clsCurrentUser::get_DriverConnection,
                    &_clsCurrentUser::get_ConnectionStr, &_clsCurrentUser::get_CompanyName,
                    &_clsCurrentUser::get_CompanyAddress}) {
        Bstr text;
        failedGets += FAILED((user.get()->*get)(text.put()));
    }
    VARIANT_BOOL connected = 1;
    failedGets += FAILED(user->get_Connected(&connected));
    std::int32_t window = 1;
    failedGets += FAILED(user->get_hwndParentForm(&window));
    ComPtr<IDispatch> connection;
    failedGets += FAILED(user->get_SQLConnection(connection.put())) || !connection;
    print("failedGets", QString::number(failedGets));
    print("Connected", QString::number(connected));
}

} // namespace

int main(int argc, char** argv)
{
    const char* kind = argc > 1 ? argv[1] : "";
    std::atomic<bool> finished{false};
    std::thread employee([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
            if (!app)
                continue;
            QMetaObject::invokeMethod(
                app,
                [] {
                    if (QWidget* modal = QApplication::activeModalWidget()) {
                        modal->close();
                        ++windowsClosed;
                    }
                },
                Qt::QueuedConnection);
        }
    });

    if (std::strcmp(kind, "plain") == 0) {
        tryEverything();
    } else if (std::strcmp(kind, "core") == 0) {
        QCoreApplication app(argc, argv);
        tryEverything();
    } else if (std::strcmp(kind, "gui") == 0) {
        QApplication app(argc, argv);
        tryEverything();
    } else if (std::strcmp(kind, "gui-again") == 0) {
        // Plugin hosts and test runners end their application object and make another.
        for (int round = 0; round < 2; ++round) {
            QApplication app(argc, argv);
            tryEverything();
        }
    } else if (std::strcmp(kind, "thread") == 0) {
        QApplication app(argc, argv);
        std::thread worker([&] {
            tryEverything();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        worker.join();
    } else {
        std::fprintf(stderr, "usage: ulmaro-test-host plain|core|gui|gui-again|thread\n");
        finished = true;
        employee.join();
        return 2;
    }
    finished = true;
    employee.join();
    print("windowsClosed", QString::number(windowsClosed));
    print("done", QStringLiteral("1"));
    return 0;
}
