// SPDX-License-Identifier: LGPL-2.1-or-later
#include "modStart.h"

#include "ReaderInterface.h"

#include "db/EmployeeLookups.h"
#include "platform/AuditLog.h"
#include "platform/Beep.h"
#include "platform/Busy.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/MessageBox.h"
#include "state/CurrentUserState.h"

#include <ulmaro/ClassRegistry.h>
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

using namespace com;

namespace {

// The automation class, made the way any late-bound client makes it; the component
// serves it from this process.
const QString currentUserProgId = QString::fromUtf16(CurrentUserProgID);

// The reader decides who signs in, so it comes from what the machine's administrator
// registered unless the deployment lets each user bring their own.
ComPtr<IDispatch> createReader()
{
    if (DeploymentSettings::current()->allowUserReader())
        return createObject(reader::progId, Registries::UserOverMachine);
    QString error;
    const auto mine = ClassRegistry::load(&error);
    if (mine && mine->value(reader::progId + u"\\CLSID"_s))
        qCWarning(componentLog).noquote()
            << u"The registration of %1 in %2 is ignored: the reader comes from the machine's "
               "class registry (%3) unless the deployment file sets [Fingerprint] "
               "AllowUserReader=yes."_s.arg(reader::progId, ClassRegistry::path(),
                                            ClassRegistry::machinePath());
    return createObject(reader::progId, Registries::MachineOnly);
}

// Set for the reader's call, clear again however the call ends.
class ScanUnderWay
{
public:
    explicit ScanUnderWay(CurrentUserState& state) : m_state(state)
    {
        m_state.FingerScanBusy = automationTrue;
    }
    ~ScanUnderWay() { m_state.FingerScanBusy = automationFalse; }
    ScanUnderWay(const ScanUnderWay&) = delete;
    ScanUnderWay& operator=(const ScanUnderWay&) = delete;

private:
    CurrentUserState& m_state;
};

// A new object clears four fields of the shared record; the reader gets its object and
// the signed-in employee keeps the record (and a sign-in its host's department).
ComPtr<IDispatch> newObjectKeepingTheRecord(CurrentUserState& state)
{
    const AutomationBool connected = state.Connected;
    const QString department = state.PasswordDeptCode;
    const QString rights = state.UserRights;
    const QString password = state.Password;
    ComPtr<IDispatch> user = createObject(currentUserProgId);
    state.Connected = connected;
    state.PasswordDeptCode = department;
    state.UserRights = rights;
    state.Password = password;
    return user;
}

} // namespace

void FingerScanLogin(const QString& caption, QString& employeeId, QString& password, bool flag,
                     BeepPort& beep, BusyPort& busy)
{
    CurrentUserState& state = currentUser();
    if (state.FingerScanBusy)
        return;
    const ComPtr<IDispatch> device = createReader();
    const ComPtr<IDispatch> user = newObjectKeepingTheRecord(state);
    // All objects share one connection: this gives the new one what it already has.
    putProperty(user.get(), u"SQLConnection"_s, getProperty(user.get(), u"SQLConnection"_s));
    putProperty(device.get(), reader::currentUserName, Variant::object(user.get()));

    // Both by reference; what the reader writes back into them is not used.
    Bstr captionArgument(caption);
    VARIANT_BOOL flagArgument = flag ? VARIANT_TRUE : VARIANT_FALSE;
    Variant result;
    {
        const ScanUnderWay scanning(state);
        result = callMethod(device.get(), reader::fingerScanName,
                            {Variant::reference(VT_BSTR, captionArgument.address()),
                             Variant::reference(VT_BOOL, &flagArgument)});
    }

    const QString id = result.text();
    audit::record("finger-scan"_L1,
                  id.isEmpty() ? audit::Outcome::Refused : audit::Outcome::Accepted,
                  {{"employee"_L1, id}, {"caption"_L1, caption}});
    if (id.isEmpty()) {
        beep.beep();
        return;
    }
    employeeId = id;
    const Busy waiting(busy);
    password = GetStoredPassword(id);
}

void scanAndSubmit(const FingerScanEntry& entry, MessageBoxPort& messages, BeepPort& beep,
                   BusyPort& busy)
{
    // Before anything else: a second request during a scan must not touch the connection
    // the reader is using.
    if (currentUser().FingerScanBusy || (entry.prepare && !entry.prepare()))
        return;
    QString employeeId;
    QString password;
    try {
        FingerScanLogin(entry.caption, employeeId, password, entry.flag, beep, busy);
    } catch (const ComError& error) {
        messages.show(u"The fingerprint reader is not available.\r\n\r\n"_s + error.description(),
                      applicationTitle, MessageBoxPort::Icon::Critical);
        return;
    } catch (const Error& error) {
        // The reader did its part; the password database failed.
        messages.show(error.description(), applicationTitle, MessageBoxPort::Icon::Critical);
        return;
    }
    if (!password.isEmpty())
        entry.submit(employeeId, password);
}

} // namespace ulmaro
