// SPDX-License-Identifier: LGPL-2.1-or-later
#include "clsCurrentUser.h"

#include "ConnectionObject.h"
#include "ServerLocks.h"
#include "db/LogonCheck.h"
#include "db/SharedObjects.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "state/CurrentUserState.h"
#include "state/Rights.h"
#include "ui/GuiHost.h"
#include "ui/WidgetMessageBox.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <ulmaro/ComSupport.h>

using namespace Qt::StringLiterals;

namespace ulmaro::automation {

namespace {

// Implements the log-on component's members on top of one current-user record, so the object
// itself stores nothing. A text getter checks its result pointer, then runs inside guarded, which
// copies the field out as a BSTR and turns anything thrown into an HRESULT plus error object.
// Setters write the same record, where the next read through another object on the thread finds
// the value. The connection members pass through ConnectionObject instead, and the members that
// may show windows hand over to the form and log-on code while a KeepHostLocale is in scope.
const QString errorSource = QString::fromUtf16(CurrentUserProgID);

// Asked for again at each use and not kept in the object: the record belongs to the calling
// thread, so a stored reference could name another thread's record.
CurrentUserState& record()
{
    return currentUser();
}

// Gives the kinds a host may want to act on a code of their own. Other kinds, such as
// Configuration, share E_FAIL, and only the description in the error object tells them apart.
HRESULT hresultOf(const Error& error)
{
    switch (error.kind()) {
    case Error::Kind::NoDisplay:
        return CURRENTUSER_E_NODISPLAY;
    case Error::Kind::WrongThread:
        return RPC_E_WRONG_THREAD;
    case Error::Kind::FormShown:
        return CURRENTUSER_E_FORMSHOWN;
    case Error::Kind::Overflow:
        return DISP_E_OVERFLOW;
    case Error::Kind::InvalidArgument:
        return E_INVALIDARG;
    default:
        return E_FAIL;
    }
}

// Every failing member says why through the thread's error object (the code's meaning
// when there is nothing more to say), so that a host never reads the text of an earlier
// failure; when even that cannot be made, none is left.
HRESULT fail(HRESULT code, const QString& why) noexcept
{
    // The code comes back unchanged whether or not the error object could be made, so a caller can
    // return this function's result directly.
    try {
        com::setErrorInfo(errorSource, why.isEmpty() ? com::describeHresult(code) : why,
                          IID__clsCurrentUser);
    } catch (...) {
        SetErrorInfo(0, nullptr);
    }
    return code;
}

// Used before guarded is entered, so it must not throw. If building the sentence runs out of
// memory, the empty text makes fail use the description of E_POINTER instead.
HRESULT noPlaceForResult(const char* member) noexcept
{
    try {
        return fail(E_POINTER,
                    u"%1 was given no place for its result."_s.arg(QLatin1StringView(member)));
    } catch (...) {
        return fail(E_POINTER, QString());
    }
}

// The binary boundary: nothing thrown below crosses it. A failure comes back as its
// HRESULT with the thread's error object saying what happened.
template <typename F> HRESULT guarded(const char* member, F&& body) noexcept
{
    // The inner try sorts failures by type; the outer one catches what the handlers themselves
    // throw while they build a message.
    try {
        try {
            return body();
        } catch (const Error& error) {
            return fail(hresultOf(error), error.description());
        } catch (const std::bad_alloc&) {
            // Passed on to the outer handler. Without this clause the next one would take it as a
            // std::exception and report E_UNEXPECTED instead of E_OUTOFMEMORY.
            throw;
        } catch (const std::exception& error) {
            qCWarning(componentLog, "%s failed: %s", member, error.what());
            return fail(E_UNEXPECTED, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            qCWarning(componentLog, "%s failed", member);
            return fail(E_UNEXPECTED, u"%1 failed for a reason it could not tell."_s.arg(
                                          QLatin1StringView(member)));
        }
    } catch (...) { // out of memory, in the member or while saying why
        return fail(E_OUTOFMEMORY, QString());
    }
}

HRESULT giveText(BSTR* result, const QString& text)
{
    *result = com::toBstr(text);
    // A null BSTR counts as a failed allocation even when the text is empty, so success always
    // hands over a real string. The throw relies on guarded around the caller to become
    // E_OUTOFMEMORY.
    if (!*result)
        throw std::bad_alloc();
    return S_OK;
}

// The pointer to member chooses the field; the member name serves only the error text and the log.
// The BSTR is a copy made at the call, so later changes to the record do not reach it.
HRESULT giveField(const char* member, BSTR* result, QString CurrentUserState::*field)
{
    if (!result)
        return noPlaceForResult(member);
    return guarded(member, [&] { return giveText(result, record().*field); });
}

// The text is converted before store runs, so a failed conversion leaves the record as it was.
template <typename F> HRESULT putText(const char* member, BSTR text, F&& store)
{
    return guarded(member, [&] {
        store(com::fromBstr(text));
        return S_OK;
    });
}

} // namespace

clsCurrentUser::clsCurrentUser()
{
    // This acts on the shared record, so whatever it changes is also seen through objects the
    // thread already holds.
    initialiseForNewObject(record());
}

bool clsCurrentUser::answers(REFIID riid)
{
    // The three earlier versions of the interface are served by the current one.
    return riid == IID__clsCurrentUser || riid == IID_clsCurrentUser___v0 ||
           riid == IID_clsCurrentUser___v1 || riid == IID_clsCurrentUser___v2;
}

HRESULT clsCurrentUser::QueryInterface(REFIID riid, void** object)
{
    // ISupportErrorInfo is a second base with a vtable pointer of its own, so the cast must pick
    // that base before the pointer is given out. A null object pointer goes to the base class with
    // every other request.
    if (object && riid == IID_ISupportErrorInfo)
        return giveOther(static_cast<ISupportErrorInfo*>(this), object);
    return DispatchObject::QueryInterface(riid, object);
}

HRESULT clsCurrentUser::InterfaceSupportsErrorInfo(REFIID riid)
{
    // A host asks this before it trusts the thread's error object to describe a failure of the
    // given interface.
    return riid == IID__clsCurrentUser || riid == IID_IDispatch ? S_OK : S_FALSE;
}

void clsCurrentUser::heldChanged(bool held)
{
    // Calls must come in pairs: a missing false keeps the library loaded for good, and a surplus
    // one could bring the count to zero while a client still holds an object.
    ServerLocks::classObjects += held ? 1 : -1;
}

HRESULT clsCurrentUser::get_ServerName(BSTR* r)
{
    return giveField("ServerName", r, &CurrentUserState::ServerName);
}
HRESULT clsCurrentUser::get_Database(BSTR* r)
{
    return giveField("Database", r, &CurrentUserState::Database);
}
HRESULT clsCurrentUser::get_UserID(BSTR* r)
{
    return giveField("UserID", r, &CurrentUserState::UserID);
}
HRESULT clsCurrentUser::get_ServerPassword(BSTR* r)
{
    return giveField("ServerPassword", r, &CurrentUserState::ServerPassword);
}
HRESULT clsCurrentUser::get_UlmaroPassword(BSTR* r)
{
    return giveField("UlmaroPassword", r, &CurrentUserState::UlmaroPassword);
}
HRESULT clsCurrentUser::get_Position(BSTR* r)
{
    return giveField("Position", r, &CurrentUserState::Position);
}
HRESULT clsCurrentUser::get_EmployeeName(BSTR* r)
{
    return giveField("EmployeeName", r, &CurrentUserState::EmployeeName);
}
HRESULT clsCurrentUser::get_Initial(BSTR* r)
{
    return giveField("Initial", r, &CurrentUserState::Initial);
}
HRESULT clsCurrentUser::get_Station(BSTR* r)
{
    return giveField("Station", r, &CurrentUserState::Station);
}
HRESULT clsCurrentUser::get_PasswordDeptCode(BSTR* r)
{
    return giveField("PasswordDeptCode", r, &CurrentUserState::PasswordDeptCode);
}
HRESULT clsCurrentUser::get_EmployeeCode(BSTR* r)
{
    return giveField("EmployeeCode", r, &CurrentUserState::EmployeeCode);
}
HRESULT clsCurrentUser::get_UserRights(BSTR* r)
{
    return giveField("UserRights", r, &CurrentUserState::UserRights);
}
HRESULT clsCurrentUser::get_Password(BSTR* r)
{
    return giveField("Password", r, &CurrentUserState::Password);
}
HRESULT clsCurrentUser::get_DriverConnection(BSTR* r)
{
    return giveField("DriverConnection", r, &CurrentUserState::DriverConnection);
}
HRESULT clsCurrentUser::get_CompanyName(BSTR* r)
{
    return giveField("CompanyName", r, &CurrentUserState::CompanyName);
}
HRESULT clsCurrentUser::get_CompanyAddress(BSTR* r)
{
    return giveField("CompanyAddress", r, &CurrentUserState::CompanyAddress);
}
HRESULT clsCurrentUser::get_ConnectionStr(BSTR* r)
{
    if (!r)
        return noPlaceForResult("ConnectionStr");
    // The text is empty whatever the state of the connection; no field of the record is read.
    return guarded("ConnectionStr", [&] { return giveText(r, QString()); });
}

HRESULT clsCurrentUser::get_SQLConnection(IDispatch** result)
{
    if (!result)
        return noPlaceForResult("SQLConnection");
    return guarded("SQLConnection", [&] {
        *result = ConnectionObject::forSharedConnection();
        return S_OK;
    });
}

HRESULT clsCurrentUser::put_SQLConnection(IDispatch** connection)
{
    return guarded("SQLConnection", [&] {
        // A null argument and a pointer to a null object mean the same: the shared connection is
        // replaced by none.
        IDispatch* given = connection ? *connection : nullptr;
        if (!given) {
            ConnectionObject::replaceShared(nullptr);
            return S_OK;
        }
        com::ComPtr<IUnknown> own;
        // The private identifier is the proof that the object is a ConnectionObject, which the
        // cast below depends on. The reference gained here is released when own goes out of scope.
        if (FAILED(given->QueryInterface(IID_UlmaroConnectionObject, own.putVoid()))) {
            // Not a connection of this component: nothing changes.
            return fail(E_INVALIDARG, u"The object given to SQLConnection is not a connection "
                                      "of this component; the connection stays as it was."_s);
        }
        // The cast goes through IDispatch because it must retrace the base whose pointer
        // QueryInterface gave for that identifier; if that base changes, this must change with it.
        ConnectionObject::replaceShared(
            static_cast<ConnectionObject*>(static_cast<IDispatch*>(own.get())));
        return S_OK;
    });
}

HRESULT clsCurrentUser::put_Connected(VARIANT_BOOL* booIsConnect)
{
    if (!booIsConnect)
        return fail(E_POINTER, u"Connected was given no value to store."_s);
    // A host that stores 1 therefore reads back 1 from get_Connected.
    record().Connected = *booIsConnect; // kept as given, not made -1
    return S_OK;
}

HRESULT clsCurrentUser::get_Connected(VARIANT_BOOL* result)
{
    if (!result)
        return noPlaceForResult("Connected");
    *result = record().Connected;
    return S_OK;
}

HRESULT clsCurrentUser::put_PasswordDeptCode(BSTR text)
{
    return putText("PasswordDeptCode", text,
                   [](QString value) { record().PasswordDeptCode = std::move(value); });
}

HRESULT clsCurrentUser::put_EmployeeCode(BSTR)
{
    return S_OK; // takes its argument and stores nothing
}

HRESULT clsCurrentUser::put_UserRights(BSTR text)
{
    return putText("UserRights", text,
                   [](QString value) { record().UserRights = std::move(value); });
}

HRESULT clsCurrentUser::put_Password(BSTR text)
{
    return putText("Password", text, [](QString value) { record().Password = std::move(value); });
}

HRESULT clsCurrentUser::put_hwndParentForm(std::int32_t window)
{
    record().hwndParentForm = window;
    return S_OK;
}

HRESULT clsCurrentUser::get_hwndParentForm(std::int32_t* result)
{
    if (!result)
        return noPlaceForResult("hwndParentForm");
    *result = record().hwndParentForm;
    return S_OK;
}

HRESULT clsCurrentUser::Have_Rights(BSTR strProgRights, VARIANT_BOOL* result)
{
    if (!result)
        return noPlaceForResult("Have_Rights");
    // The view reads the BSTR in place. SysStringLen gives 0 for a null BSTR, which makes an empty
    // view. A missing right is no failure: the call still returns S_OK, with VARIANT_FALSE as the
    // answer.
    return guarded("Have_Rights", [&] {
        *result = HasAnyRight(QStringView(strProgRights, SysStringLen(strProgRights)))
                      ? VARIANT_TRUE
                      : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT clsCurrentUser::ShowMain()
{
    return guarded("ShowMain", [] {
        // Declared before the work so that it is destroyed after it, also when an exception leaves
        // the body.
        const KeepHostLocale hostLocale;
        frmMain::ShowMain();
        return S_OK;
    });
}

HRESULT clsCurrentUser::Can_LogIn(BSTR* result)
{
    if (!result)
        return noPlaceForResult("Can_LogIn");
    return guarded("Can_LogIn", [&] {
        const KeepHostLocale hostLocale;
        WidgetMessageBox messages;
        // S_OK says only that a text was delivered; what the check found is in the text.
        return giveText(result, Can_Access(messages));
    });
}

HRESULT clsCurrentUser::ValidateUserID(BSTR* userId, VARIANT_BOOL* allowFingerScan, BSTR* result)
{
    if (!result)
        return noPlaceForResult("ValidateUserID");
    // A left-out number is empty text, a left-out flag false; neither is written to.
    const QString number = userId ? com::fromBstr(*userId) : QString();
    // Any value but 0 counts as true, so 1 works as well as -1.
    const bool allow = allowFingerScan && *allowFingerScan != VARIANT_FALSE;
    return guarded("ValidateUserID", [&] {
        const KeepHostLocale hostLocale;
        // The namespace is needed: a bare name would find this member, which hides the free
        // function.
        return giveText(result, ulmaro::ValidateUserID(number, allow));
    });
}

} // namespace ulmaro::automation
