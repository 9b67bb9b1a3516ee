// SPDX-License-Identifier: LGPL-2.1-or-later
// A stand-in for the fingerprint reader, registered as ThumbGate.Reader, for the demo and
// for sites without a reader: its "scan" is a small window listing the employees of the
// password database, read through the CurrentUser object's connection as a real reader
// would, and it answers with the chosen employee's ID (empty text on Cancel).
#include <ulmaro/ClassServer.h>
#include <ulmaro/ComSupport.h>
#include <ulmaro/DispatchTable.h>

#include "fingerprint/ReaderInterface.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ulmaro::com;

namespace {

// Serves one dispatch class whose method table readerTable() builds from two handlers. The first
// keeps the CurrentUser object it is given; the second reads the employees through that object's
// connection, shows them in a modal window and returns the chosen ID. The user must therefore be
// handed over before a scan is asked for. Database errors travel as ComError through employees()
// up to the second handler, which turns them into a raised result.
constexpr CLSID CLSID_ThumbGateSim = {
    0x80716E9C, 0xCDEA, 0x4A21, {0x80, 0xB6, 0x29, 0xBB, 0x22, 0xFF, 0x8F, 0xBB}};

// Counted up and down by each object's constructor and destructor; the entry points below take
// "not zero" as their condition.
std::atomic<long> readersAlive{0};

struct Employee
{
    QString id;
    QString name;
};

// The employees as the reader knows them; a failure of the database is raised.
QList<Employee> employees(IDispatch* currentUser)
{
    const ComPtr<IDispatch> connection = getProperty(currentUser, u"SQLConnection"_s).dispatch();
    const ComPtr<IDispatch> rows =
        callMethod(connection.get(), u"Execute"_s,
                   {Variant(u"SELECT EmployeeID, LastName, FirstName FROM "
                            "Password.dbo.tbPasswordMain ORDER BY EmployeeID"_s)})
            .dispatch();
    QList<Employee> found;
    // EOF is tested before the first read, so an empty table gives an empty list; the MoveNext
    // that closes each pass is what lets the loop end.
    while (!getProperty(rows.get(), u"EOF"_s).boolean()) {
        // Trimmed, so that blanks padding a fixed-width column do not become part of the ID handed
        // back.
        auto field = [&](const QString& name) {
            return callMethod(rows.get(), u"Fields"_s, {Variant(name)}).text().trimmed();
        };
        found.append(
            {field(u"EmployeeID"_s), field(u"LastName"_s) + u", "_s + field(u"FirstName"_s)});
        callMethod(rows.get(), u"MoveNext"_s);
    }
    callMethod(rows.get(), u"Close"_s);
    return found;
}

QString chooseEmployee(const QString& caption, const QList<Employee>& list)
{
    QDialog window;
    window.setObjectName(u"ThumbGateSimulator"_s);
    window.setWindowTitle(caption);
    // The window is on the stack and becomes the parent of everything put into its layout, so the
    // bare new calls here need no delete.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(u"Simulated finger scan: choose the employee."_s));
    auto* choices = new QListWidget;
    choices->setAccessibleName(u"Employees"_s);
    for (const Employee& e : list) {
        auto* item = new QListWidgetItem(u"%1   %2"_s.arg(e.id, e.name), choices);
        // The ID is stored beside the shown text, so the choice need not be parsed back out of the
        // label.
        item->setData(Qt::UserRole, e.id);
    }
    // Preselects the first employee, so OK works at once; an empty list leaves no current item,
    // which the check after exec() catches.
    choices->setCurrentRow(0);
    layout->addWidget(choices);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    QObject::connect(choices, &QListWidget::itemActivated, &window, &QDialog::accept);
    if (window.exec() != QDialog::Accepted || !choices->currentItem())
        return QString();
    return choices->currentItem()->data(Qt::UserRole).toString();
}

class ThumbGateSim final : public DispatchObject<ThumbGateSim>
{
public:
    ThumbGateSim() { ++readersAlive; }
    ~ThumbGateSim() { --readersAlive; }

    static const DispatchTable<ThumbGateSim>& table()
    {
        static const auto table = ulmaro::reader::readerTable<ThumbGateSim>(
            [](ThumbGateSim& self, Arguments& args, VARIANT&) {
                self.m_user = ComPtr<IDispatch>::share(args.object(0));
                return S_OK;
            },
            [](ThumbGateSim& self, Arguments& args, VARIANT& result) {
                if (!self.m_user)
                    return args.raise(E_UNEXPECTED, u"No CurrentUser was given."_s);
                // A widget needs a QApplication; in a host with none, or with only a
                // QCoreApplication, Qt would abort the process, so the call fails instead.
                if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                    return args.raise(E_UNEXPECTED, u"The simulator needs a window."_s);
                try {
                    const QString id = chooseEmployee(args.text(0), employees(self.m_user.get()));
                    // Set only after the choice succeeded, so a database error leaves the result
                    // untouched. Cancel still arrives here and returns S_OK.
                    result.vt = VT_BSTR;
                    result.bstrVal = toBstr(id);
                    return S_OK;
                } catch (const ComError& error) {
                    return args.raise(error.code(), error.description());
                }
            });
        return table;
    }

private:
    ComPtr<IDispatch> m_user;
};

SingleClassServer<ThumbGateSim> server(CLSID_ThumbGateSim, ulmaro::reader::progId);

} // namespace

ULMARO_SINGLE_CLASS_SERVER_ENTRY_POINTS(server, readersAlive != 0)
