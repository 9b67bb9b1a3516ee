// SPDX-License-Identifier: LGPL-2.1-or-later
// A host written as a C client would be: it knows the binary interface, the exported
// functions and the interface description, declares the class's vtable as a table of
// function pointers, and loads the component through the class registry.
#include "ClusterState.h"
#include "ModalWatchdog.h"
#include <ulmaro/Com.h>
#include <ulmaro/CurrentUser.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// clang-format off
struct Vtable
{
    // The order of these entries is the binary interface: slots 0 to 2 belong to IUnknown and 3 to
    // 6 to IDispatch, each taking the object as its explicit first argument. An entry moved or
    // left out makes every later call land in the wrong function, with no word from the compiler.
    HRESULT (*QueryInterface)(void*, const IID*, void**);
    ULONG (*AddRef)(void*);
    ULONG (*Release)(void*);
    HRESULT (*GetTypeInfoCount)(void*, UINT*);
    HRESULT (*GetTypeInfo)(void*, UINT, LCID, void**);
    HRESULT (*GetIDsOfNames)(void*, const IID*, LPOLESTR*, UINT, LCID, DISPID*);
    HRESULT (*Invoke)(void*, DISPID, const IID*, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*);
    // Untyped, because each member has its own signature; call() casts the entry to the type that
    // its arguments imply. With the seven above, the table has 38 slots.
    void* members[31]; // slots 7 to 37
};
// clang-format on
struct Object
{
    // All a client may assume of an object is that its first word points to the table. The same
    // view therefore serves for the connection objects too, as long as only their first seven
    // slots are used.
    Vtable* vtable;
};

// A member as the interface description lists it, in slot order.
struct Member
{
    // Counted from 0 with the seven inherited slots included, so the first member of the class has
    // 7.
    int slot;
    DISPID id;
    QString name;
    QString kind; // propget, propput or empty for a method
};

// Reads the file afresh at each call. Without the description there is nothing to compare the
// component with, so a file that cannot be opened ends the whole run.
QString idlText()
{
    QFile file(QStringLiteral(ULMARO_IDL));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the interface description");
    return QString::fromUtf8(file.readAll());
}

QList<Member> idlMembers()
{
    // Matches a line such as "[id(0x10), propget] HRESULT Name(" and captures 0x10, propget and
    // Name. For a plain method the second capture is empty. A line with a further attribute
    // between the brackets would not match.
    static const QRegularExpression line(
        uR"(\[id\((0x[0-9a-fA-F]+)\)(?:, (propget|propput))?\] HRESULT (\w+)\()"_s);
    QList<Member> members;
    auto it = line.globalMatch(idlText());
    while (it.hasNext()) {
        const auto m = it.next();
        // The slot comes from the position alone: the first match gets 7, the 31st gets 37. One
        // line missed by the pattern would therefore shift all members after it. The id is read as
        // unsigned first, so that a value with its top bit set still parses before it becomes a
        // signed DISPID.
        members.append({7 + int(members.size()), DISPID(m.captured(1).toUInt(nullptr, 16)),
                        m.captured(3), m.captured(2)});
    }
    return members;
}

// Finds the uuid whose attribute block closes directly before the given text. That text becomes
// part of the pattern, so characters special to regular expressions would need escaping. If
// nothing matches, the capture is empty, "{}" fails to convert and the run ends.
GUID idlUuid(const QString& before)
{
    const QRegularExpression pattern(uR"(uuid\(([0-9A-F-]{36})\)[^\]]*\]\s*)"_s + before);
    const QString text = u"{"_s + pattern.match(idlText()).captured(1) + u"}"_s;
    GUID guid{};
    if (FAILED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(text.utf16()), &guid)))
        qFatal("no uuid before %s", qPrintable(before));
    return guid;
}

// Builds the function type from the arguments as passed, so their types must be exactly those of
// the slot: a null pointer needs a cast to its pointer type and a window number must be a
// std::int32_t. Nothing checks this. The slot must be 7 to 37; slot 9, for instance, is
// members[2].
template <typename... A> HRESULT call(Object* object, int slot, A... arguments)
{
    using Function = HRESULT (*)(void*, A...);
    return reinterpret_cast<Function>(object->vtable->members[slot - 7])(object, arguments...);
}

// Takes ownership: the BSTR is freed here and must not be used again by the caller. A null BSTR
// has length 0 and gives an empty text. Using the stored length keeps any embedded zero
// characters.
QString text(BSTR b)
{
    const QString t = QString::fromUtf16(b, SysStringLen(b));
    SysFreeString(b);
    return t;
}

// Only for slots whose single parameter is a BSTR pointer. A failing call gives the marker
// "<failed>", which no expected text equals, so that a comparison in a test shows the failure.
QString getText(Object* object, int slot)
{
    BSTR b = nullptr;
    if (FAILED(call(object, slot, &b)))
        return u"<failed>"_s;
    return text(b);
}

// The caller owns the new BSTR and has to release it with VariantClear once the call that uses it
// is over.
VARIANT bstrVariant(const QString& t)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(t.utf16()), UINT(t.size()));
    return v;
}

QString clusterValue(const QByteArray& key)
{
    return ulmaro::test::clusterState().value(key);
}

// The slots by name, for readability below.
// clang-format off
enum Slot {
    // Only the first value is written out; the others count on from it, ending with CompanyAddress
    // at 37. The order must stay that of the vtable, where a put and its get need not be
    // neighbours: SQLConnectionGet is 16 and SQLConnectionPut is 34.
    ServerName = 7, Database, UserID, ServerPassword, UlmaroPassword, Position, EmployeeName,
    Initial, Station, SQLConnectionGet, ConnectedPut, ConnectedGet, DeptPut, DeptGet, EmpPut,
    EmpGet, RightsPut, RightsGet, PasswordPut, PasswordGet, HwndPut, HwndGet, HaveRights,
    ShowMainSlot, CanLogIn, DriverConnection, ConnectionStr, SQLConnectionPut, Validate,
    CompanyName, CompanyAddress
};
// clang-format on

} // namespace

// The library is loaded and registered once, in initTestCase(), while init() gives each test a new
// object. What a sign-in leaves in the component, such as the employee, lasts for the whole
// process, so a test that needs a signed-in state signs in itself and one that needs untouched
// values starts another process.
class TestClientHost : public QObject
{
    Q_OBJECT

    void* m_library = nullptr;
    // Read from the interface description in initTestCase(); create() asks for this interface, so
    // it must be set before the first object is made.
    GUID m_iid{};
    // One reference held by the fixture. It is null before initTestCase() has made an object and
    // after a test has given its object up, which init() allows for.
    Object* m_user = nullptr;

    // Looks up an export of the form HRESULT f(void). An export with parameters needs a cast of
    // its own, as DllGetClassObject gets further down.
    HRESULT (*entry(const char* name))()
    {
        return reinterpret_cast<HRESULT (*)()>(dlsym(m_library, name));
    }

    // Reads the file each time, so it shows what the component has just written. A missing file
    // gives the same empty text as an empty one.
    QString registryText()
    {
        QFile file(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Goes from the ProgID to the class and from there to the library through the registry file,
    // so it works only while the component is registered. The result carries one reference for the
    // caller to release, or is null if any step fails.
    Object* create()
    {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(u"Ulmaro_User.clsCurrentUser", &clsid)))
            return nullptr;
        Object* object = nullptr;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, m_iid,
                         reinterpret_cast<void**>(&object));
        return object;
    }

    // On failure the HRESULT is returned in place of the id, both being 32-bit signed numbers, so
    // a test can compare the result directly with DISP_E_UNKNOWNNAME.
    DISPID dispid(const QString& name)
    {
        // GetIDsOfNames takes a writable string pointer. data() on the copy gives one without
        // touching the caller's text, and the copy lives until the call is over.
        QString copy = name;
        auto* n = reinterpret_cast<LPOLESTR>(copy.data());
        DISPID id = 0;
        const HRESULT hr = m_user->vtable->GetIDsOfNames(m_user, &IID_NULL, &n, 1, 0, &id);
        return FAILED(hr) ? hr : id;
    }

    // Calls through Invoke on the fixture's object. A put must name its value, so it passes
    // DISPID_PROPERTYPUT in named. The arguments are not cleared here: a test that made a text for
    // one frees it itself.
    HRESULT invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                   std::vector<DISPID> named = {}, UINT* argError = nullptr,
                   const IID& riid = IID_NULL)
    {
        DISPPARAMS params{args.data(), named.data(), UINT(args.size()), UINT(named.size())};
        EXCEPINFO exception{};
        const HRESULT hr = m_user->vtable->Invoke(m_user, id, &riid, 0, flags, &params, result,
                                                  &exception, argError);
        // On failure the callee may have filled these texts, and the caller then owns them. The
        // structure starts zeroed and SysFreeString ignores null, so the loop also fits a call
        // that filled none.
        for (BSTR text : {exception.bstrSource, exception.bstrDescription, exception.bstrHelpFile})
            SysFreeString(text);
        return hr;
    }

    // What the thread's error object says (taken), or "none".
    static QString errorObjectText()
    {
        IErrorInfo* info = nullptr;
        // With no error object present the result is S_FALSE, which FAILED would not catch, hence
        // the comparison with S_OK. Fetching also empties the thread's slot: a second call
        // straight after gives "none".
        if (GetErrorInfo(0, &info) != S_OK)
            return u"none"_s;
        BSTR description = nullptr;
        info->GetDescription(&description);
        info->Release();
        return text(description);
    }

    // An error object a host could still hold from an earlier failure.
    static void leaveAnEarlierError()
    {
        ICreateErrorInfo* created = nullptr;
        CreateErrorInfo(&created);
        created->SetDescription(const_cast<LPOLESTR>(u"an earlier failure"));
        IErrorInfo* info = nullptr;
        // The text is set through ICreateErrorInfo, but the thread's slot takes an IErrorInfo, so
        // the same object is asked for its other interface.
        created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        // The slot now has its own reference, so both local ones can go and the error object stays
        // alive until someone fetches or replaces it.
        info->Release();
        created->Release();
    }

    // The late-bound partner of getText(). It passes the method and get flags together, as clients
    // do that cannot tell one from the other, and a result of any type but text counts as failed.
    QString invokeText(DISPID id)
    {
        VARIANT result;
        VariantInit(&result);
        if (FAILED(invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result)) ||
            result.vt != VT_BSTR)
            return u"<failed>"_s;
        return text(result.bstrVal);
    }

    // Runs a modal call while a driver acts in the dialog that it opens.
    void whileDialogOpen(const QString& dialogName, const std::function<void(QWidget*)>& drive,
                         const std::function<void()>& modal)
    {
        // driveModal reports whether the dialog was met and driven; if not, the message names the
        // dialog. A failed check here leaves only this helper, while the test is still marked as
        // failed.
        QVERIFY2(ulmaro::test::driveModal<QWidget>(dialogName, drive, modal),
                 qPrintable(dialogName));
    }

    // A nurse signs in through the logon dialog, as at the start of a shift.
    void signIn()
    {
        // ShowMain returns only when its dialog has closed, so the typing has to be done by the
        // driver while the call is still running.
        whileDialogOpen(
            u"frmMain"_s,
            [](QWidget* dialog) {
                dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"E1001"_s);
                auto* password = dialog->findChild<QLineEdit*>(u"txtPassword"_s);
                password->setText(u"nurse1"_s);
                // Return in the password field submits the dialog. No button is pressed, so the
                // sign-in depends on this key being handled.
                QTest::keyClick(password, Qt::Key_Return);
            },
            [&] { QCOMPARE(call(m_user, ShowMainSlot), S_OK); });
    }

private Q_SLOTS:
    // The order matters: the settings are in place before the component is loaded, the old
    // registry file is gone before registration writes a new one, and registration comes before
    // the first create(), which finds the class through that file.
    void initTestCase()
    {
        // The workstation's connection settings reach the test cluster.
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") +
                               u"/ULMARO/ULMARO Current User.ini"_s,
                           QSettings::IniFormat);
        // Host and port go into one value, separated by a comma.
        settings.setValue(u"Connection/Server"_s, u"127.0.0.1,"_s + clusterValue("PGPORT"));
        settings.setValue(u"Connection/Database"_s, u"password"_s);
        settings.setValue(u"Connection/User"_s, clusterValue("LOGIN"));
        settings.setValue(u"Connection/Password"_s, clusterValue("LOGIN_PASSWORD"));
        settings.setValue(u"Connection/DriverConnection"_s, u"Driver={PostgreSQL Unicode}"_s);
        // QSettings may hold values back in memory. This puts them into the file now, where code
        // with a settings object of its own can read them.
        settings.sync();

        QFile::remove(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"));
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test;
        // RTLD_LOCAL leaves the exports reachable only through this handle. Registration names the
        // same library path, so what DllCanUnloadNow says here also covers the objects made by
        // CoCreateInstance.
        m_library = dlopen(ULMARO_COMPONENT, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(m_library, dlerror());
        m_iid = idlUuid(u"interface _clsCurrentUser : IDispatch"_s);
        // Nothing has been created yet, so the library must say that it could be unloaded.
        QCOMPARE(entry("DllCanUnloadNow")(), S_OK);
        QCOMPARE(entry("DllRegisterServer")(), S_OK);
        m_user = create();
        QVERIFY(m_user);
    }

    // Each test starts from the same record, whatever ran before: an object of its own
    // (whose creation clears Connected and the three texts), the host's window 0, a new
    // unopened connection and no error object.
    void init()
    {
        // The new object is made before the old one is released, so a failed creation ends the
        // test with the fixture's pointer still valid.
        Object* fresh = create();
        QVERIFY(fresh);
        if (m_user)
            m_user->vtable->Release(m_user);
        m_user = fresh;
        QCOMPARE(call(m_user, HwndPut, std::int32_t(0)), S_OK);
        // The slot takes a pointer to an object pointer. A pointer to null is not an error: it
        // drops the shared connection, and the next get supplies a new one.
        Object* none = nullptr;
        QCOMPARE(call(m_user, SQLConnectionPut, &none), S_OK);
        SetErrorInfo(0, nullptr);
    }

    // Takes the component through a full cycle of unregistering and registering, with a foreign
    // key in the file, and reads the file after each step.
    void registrationWritesTheKeysAndKeepsOthers()
    {
        // In capitals and without braces, since the expected keys add the braces themselves and
        // are compared with case.
        const QString clsid = u"39137C86-4A71-4C95-A481-A48E58AFC4D5"_s;
        const QString keys = registryText();
        QVERIFY(keys.startsWith(u"Windows Registry Editor Version 5.00\n"_s));
        for (
            const QString& expected :
            {u"[HKEY_CLASSES_ROOT\\Ulmaro_User.clsCurrentUser\\CLSID]\n@=\"{%1}\""_s.arg(clsid),
             u"[HKEY_CLASSES_ROOT\\CLSID\\{%1}\\InprocServer32]\n@=\"%2\"\n\"ThreadingModel\"=\"Apartment\""_s
                 .arg(clsid, QStringLiteral(ULMARO_COMPONENT)),
             u"[HKEY_CLASSES_ROOT\\CLSID\\{%1}\\ProgID]\n@=\"Ulmaro_User.clsCurrentUser\""_s.arg(
                 clsid),
             u"[HKEY_CLASSES_ROOT\\TypeLib\\{704249D5-A9AD-4211-8515-59278C485143}\\2.3]"_s,
             u"\\ProxyStubClsid32]\n@=\"{00020424-0000-0000-C000-000000000046}\""_s})
            QVERIFY2(keys.contains(expected), qPrintable(expected));

        // Another server's keys survive our unregistration and a registration again.
        QFile file(qEnvironmentVariable("ULMARO_CLASS_REGISTRY"));
        // Appended by the test itself, behind what the component wrote, so that unregistering has
        // something it must leave alone.
        QVERIFY(file.open(QIODevice::Append));
        file.write("\n[HKEY_CLASSES_ROOT\\Other.Thing\\CLSID]\n@=\"{00000000-0000-0000-0000-"
                   "000000000001}\"\n");
        file.close();
        QCOMPARE(entry("DllUnregisterServer")(), S_OK);
        // Checked without regard to case, so that a remaining key in another spelling would show
        // too.
        QVERIFY(!registryText().contains(u"Ulmaro_User"_s, Qt::CaseInsensitive));
        QVERIFY(!registryText().contains(clsid));
        QVERIFY(registryText().contains(u"[HKEY_CLASSES_ROOT\\Other.Thing\\CLSID]"_s));
        // Also needed by the tests that follow: init() creates an object by ProgID before each of
        // them, and that fails while the class is unregistered.
        QCOMPARE(entry("DllRegisterServer")(), S_OK);
        QVERIFY(registryText().contains(u"[HKEY_CLASSES_ROOT\\Other.Thing\\CLSID]"_s));
    }

    void aFreshProcessHasEmptyValuesAndOneUnopenedConnection()
    {
        // The variable tells the child from the parent. The parent starts the same program with
        // only this test and the variable set; the child finds it, skips this block and makes the
        // real checks, so no third process is started.
        if (!qEnvironmentVariableIsSet("ULMARO_FRESH_PROCESS")) {
            // The record of this process may have seen a sign-in: look at a new process.
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"ULMARO_FRESH_PROCESS"_s, u"1"_s);
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(QTest::currentTestFunction())});
            QVERIFY(child.waitForFinished(60000));
            // A crash and a failed check both count. The child's output is the message, as the
            // parent has no other view of what went wrong there.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAllStandardOutput().constData());
            return;
        }
        for (int slot : {ServerName, Database, UserID, ServerPassword, UlmaroPassword, Position,
                         EmployeeName, Initial, Station, DeptGet, EmpGet, RightsGet, PasswordGet,
                         DriverConnection, ConnectionStr, CompanyName, CompanyAddress})
            QCOMPARE(getText(m_user, slot), QString());
        // Starts at something other than the expected 0, so a get that reports success without
        // writing would be noticed. The window number below starts at 1 for the same reason.
        VARIANT_BOOL connected = 1;
        QCOMPARE(call(m_user, ConnectedGet, &connected), S_OK);
        QCOMPARE(connected, VARIANT_FALSE);
        std::int32_t window = 1;
        QCOMPARE(call(m_user, HwndGet, &window), S_OK);
        QCOMPARE(window, 0);

        Object* first = nullptr;
        Object* second = nullptr;
        QCOMPARE(call(m_user, SQLConnectionGet, &first), S_OK);
        QCOMPARE(call(m_user, SQLConnectionGet, &second), S_OK);
        // Both gets must give the same object, not two equal ones. Each get added a reference, so
        // the pointer is released twice at the end.
        QVERIFY(first && first == second);
        VARIANT state;
        VariantInit(&state);
        DISPID stateId = 0;
        LPOLESTR name = const_cast<LPOLESTR>(u"state");
        // The connection is asked only by late binding, through the seven slots that every
        // IDispatch object has; nothing is assumed of its own members.
        QCOMPARE(first->vtable->GetIDsOfNames(first, &IID_NULL, &name, 1, 0, &stateId), S_OK);
        DISPPARAMS none{};
        QCOMPARE(first->vtable->Invoke(first, stateId, &IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                       &state, nullptr, nullptr),
                 S_OK);
        QCOMPARE(state.vt, VT_I4);
        QCOMPARE(state.lVal, 0);
        first->vtable->Release(first);
        second->vtable->Release(second);
    }

    void everyDispidMatchesTheDescription()
    {
        const QList<Member> members = idlMembers();
        // Guards the parser as much as the component: a member that the pattern missed would shift
        // the slots of all members after it.
        QCOMPARE(members.size(), 31);
        for (const Member& m : members) {
            QString mixed = m.name;
            // Flips the case of every second character from the first on, so "ShowMain" becomes
            // "shOwmaIn". A match then proves that names are looked up without regard to case.
            for (qsizetype i = 0; i < mixed.size(); i += 2)
                mixed[i] = mixed[i].isUpper() ? mixed[i].toLower() : mixed[i].toUpper();
            QCOMPARE(dispid(mixed), m.id);
        }
        QCOMPARE(dispid(u"NoSuchMember"_s), DISP_E_UNKNOWNNAME);
    }

    void signInThroughTheDialogThenEverySlotAgreesWithInvoke()
    {
        signIn();
        VARIANT_BOOL connected = 0;
        call(m_user, ConnectedGet, &connected);
        QCOMPARE(connected, VARIANT_TRUE);
        QCOMPARE(getText(m_user, EmpGet), u"E1001"_s);
        QCOMPARE(getText(m_user, CompanyName), u"Ulmaro General Hospital"_s);
        // Each text get through its slot gives what Invoke gives for the member's DISPID.
        for (const Member& m : idlMembers()) {
            // These three gets return an object, a boolean and a number. getText() passes a BSTR
            // pointer and would misread them.
            if (m.kind != u"propget"_s || m.name == u"SQLConnection"_s ||
                m.name == u"Connected"_s || m.name == u"hwndParentForm"_s)
                continue;
            QCOMPARE(getText(m_user, m.slot), invokeText(m.id));
        }
        QVERIFY(!getText(m_user, Station).isEmpty());
    }

    // The driver runs inside the modal loop of the outer ShowMain, so its own call to ShowMain is
    // a nested one on the same thread. It must be refused and must leave the open dialog as it
    // was.
    void showMainWhileTheDialogIsOpenChangesNothing()
    {
        HRESULT again = S_OK;
        QString typed;
        whileDialogOpen(
            u"frmMain"_s,
            [&](QWidget* dialog) {
                auto* number = dialog->findChild<QLineEdit*>(u"txtIDNumber"_s);
                number->setText(u"typed"_s);
                // As a host timer would during the modal loop.
                again = call(m_user, ShowMainSlot);
                // Read after the refused call and before the dialog closes: a second call that
                // reset the form would have emptied the field.
                typed = number->text();
                dialog->close();
            },
            [&] { QCOMPARE(call(m_user, ShowMainSlot), S_OK); });
        QCOMPARE(again, CURRENTUSER_E_FORMSHOWN);
        QCOMPARE(typed, u"typed"_s);
        // The nested call set this error object. It is still there although the outer call has
        // since ended with S_OK.
        IErrorInfo* info = nullptr;
        QCOMPARE(GetErrorInfo(0, &info), S_OK);
        BSTR description = nullptr;
        info->GetDescription(&description);
        QCOMPARE(text(description), u"Form already displayed; can't show modally"_s);
        info->Release();
    }

    void putsThroughTheirSlots()
    {
        // VARIANT_TRUE is -1, so 1 shows whether the put turns its value into a proper boolean. It
        // does not: the get gives 1 back.
        VARIANT_BOOL one = 1;
        QCOMPARE(call(m_user, ConnectedPut, &one), S_OK);
        VARIANT_BOOL back = 0;
        call(m_user, ConnectedGet, &back);
        QCOMPARE(back, 1); // stored as given

        // A put of the employee is accepted with S_OK and has no effect; the value read before
        // must still be there afterwards.
        const QString before = getText(m_user, EmpGet);
        BSTR other = SysAllocString(u"X999");
        QCOMPARE(call(m_user, EmpPut, other), S_OK);
        SysFreeString(other);
        QCOMPARE(getText(m_user, EmpGet), before);

        QCOMPARE(call(m_user, HwndPut, std::int32_t(-5)), S_OK);
        std::int32_t window = 0;
        call(m_user, HwndGet, &window);
        QCOMPARE(window, -5);
        call(m_user, HwndPut, std::int32_t(0));

        // "QZ" and "AZ" have only the Z in common, and that one letter is enough for the right to
        // be granted. A null text asks for nothing and gets false, still with S_OK.
        BSTR rights = SysAllocString(u"QZ");
        QCOMPARE(call(m_user, RightsPut, rights), S_OK);
        VARIANT_BOOL granted = 0;
        BSTR asked = SysAllocString(u"AZ");
        QCOMPARE(call(m_user, HaveRights, asked, &granted), S_OK);
        QCOMPARE(granted, VARIANT_TRUE);
        QCOMPARE(call(m_user, HaveRights, static_cast<BSTR>(nullptr), &granted), S_OK);
        QCOMPARE(granted, VARIANT_FALSE);
        SysFreeString(asked);
        SysFreeString(rights);
        QVERIFY(getText(m_user, ConnectionStr).isEmpty());
    }

    // Each row is one malformed call: member, flags, the number of arguments, how many of them are
    // named, and the error expected. All columns but the name are int, and QFETCH needs the exact
    // type, hence the casts.
    void invokeErrors_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("args"); // how many BSTR "x" arguments
        QTest::addColumn<int>("named");
        QTest::addColumn<int>("expected");
        const int get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, method = DISPATCH_METHOD;
        QTest::newRow("put on a read-only property")
            << u"ServerName"_s << put << 1 << 1 << int(DISP_E_MEMBERNOTFOUND);
        QTest::newRow("method call of a property")
            << u"ServerName"_s << method << 0 << 0 << int(DISP_E_MEMBERNOTFOUND);
        QTest::newRow("put-by-reference of a text")
            << u"PasswordDeptCode"_s << int(DISPATCH_PROPERTYPUTREF) << 1 << 1
            << int(DISP_E_MEMBERNOTFOUND);
        // Under automation rules the new value of a put is an argument named DISPID_PROPERTYPUT.
        // One argument with no name is therefore a missing value, not a wrong count.
        QTest::newRow("put without its named value")
            << u"PasswordDeptCode"_s << put << 1 << 0 << int(DISP_E_PARAMNOTFOUND);
        QTest::newRow("too few arguments")
            << u"Have_Rights"_s << method << 0 << 0 << int(DISP_E_BADPARAMCOUNT);
        QTest::newRow("too many arguments")
            << u"Have_Rights"_s << method << 2 << 0 << int(DISP_E_BADPARAMCOUNT);
        QTest::newRow("arguments to a property get")
            << u"UserID"_s << get << 1 << 0 << int(DISP_E_BADPARAMCOUNT);
        QTest::newRow("named arguments to ShowMain")
            << u"ShowMain"_s << method << 1 << 1 << int(DISP_E_NONAMEDARGS);
        // The counts contradict each other, one name for no argument at all, so the call has to be
        // refused as invalid before any argument is looked at.
        QTest::newRow("more named than arguments")
            << u"Have_Rights"_s << method << 0 << 1 << int(E_INVALIDARG);
    }
    void invokeErrors()
    {
        QFETCH(QString, member);
        QFETCH(int, flags);
        QFETCH(int, args);
        QFETCH(int, named);
        QFETCH(int, expected);
        std::vector<VARIANT> values;
        for (int i = 0; i < args; ++i)
            values.push_back(bstrVariant(u"x"_s));
        // Every named argument gets the put id, for methods as well. For ShowMain this is what
        // makes it a call with named arguments.
        std::vector<DISPID> names(named, DISPID_PROPERTYPUT);
        VARIANT result;
        VariantInit(&result);
        result.vt = VT_I4; // what the caller had there: a failed call leaves it empty
        result.lVal = 5;
        DISPPARAMS params{values.data(), names.data(), UINT(values.size()), UINT(named)};
        // Called directly and not through invoke(), with null for the exception and the argument
        // index, so these rows also show that both may be left out.
        QCOMPARE(m_user->vtable->Invoke(m_user, dispid(member), &IID_NULL, 0, WORD(flags), &params,
                                        &result, nullptr, nullptr),
                 expected);
        // Only a method or a get has a result to give, so the emptied result is asked for in those
        // rows alone.
        if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
            QCOMPARE(result.vt, VT_EMPTY);
        for (VARIANT& v : values)
            VariantClear(&v);
    }

    void invokeConversionsAndSpecialCases()
    {
        const DISPID haveRights = dispid(u"Have_Rights"_s);
        VARIANT result;
        VariantInit(&result);
        // No argument has this index, so the later 0 must have been written by the call.
        UINT argError = 99;
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {null}, &result, {}, &argError),
                 DISP_E_TYPEMISMATCH);
        QCOMPARE(argError, 0u);
        VARIANT missing;
        // An error variant with this code is how automation clients pass an argument that was left
        // out. Have_Rights needs its argument, so the answer differs from that for a value of the
        // wrong type.
        VariantInit(&missing);
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {missing}, &result), DISP_E_PARAMNOTOPTIONAL);
        // The interface parameter of Invoke is reserved and must be IID_NULL; even the object's
        // own interface id is refused.
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {}, &result, {}, nullptr, m_iid),
                 DISP_E_UNKNOWNINTERFACE);
        QCOMPARE(invoke(0x12345, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);

        // Before any rights are given, a program rights text of any length grants nothing.
        VARIANT tooLong = bstrVariant(QString(32768, u'x'));
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {tooLong}, &result), S_OK);
        QCOMPARE(result.boolVal, VARIANT_FALSE);
        VARIANT_BOOL granted = VARIANT_TRUE;
        QCOMPARE(call(m_user, HaveRights, tooLong.bstrVal, &granted), S_OK);
        QCOMPARE(granted, VARIANT_FALSE);

        // A number for a text parameter is converted; a by-reference text is read through.
        BSTR rights = SysAllocString(u"9");
        call(m_user, RightsPut, rights);
        SysFreeString(rights);
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_I4;
        // Becomes the text "19", which shares the 9 with the stored rights, so the answer is true.
        // Without the conversion the call would end in a type mismatch.
        number.lVal = 19;
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {number}, &result),
                 S_OK);
        QCOMPARE(result.vt, VT_BOOL);
        QCOMPARE(result.boolVal, VARIANT_TRUE);
        BSTR asked = SysAllocString(u"A");
        VARIANT reference;
        VariantInit(&reference);
        reference.vt = VT_BYREF | VT_BSTR;
        reference.pbstrVal = &asked;
        // A null result pointer is allowed: the caller simply does not want the answer.
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {reference}, nullptr), S_OK);
        QCOMPARE(QString::fromUtf16(asked), u"A"_s); // not written to
        SysFreeString(asked);

        // Since rights "9" were stored, the overlong text gives an overflow instead of false, by
        // Invoke and by the slot alike.
        QCOMPARE(invoke(haveRights, DISPATCH_METHOD, {tooLong}, &result), DISP_E_OVERFLOW);
        QCOMPARE(call(m_user, HaveRights, tooLong.bstrVal, &granted), DISP_E_OVERFLOW);
        VariantClear(&tooLong);

        UINT count = 9;
        // The object offers no type information. The count of 0 says so, and clients have to look
        // names up with GetIDsOfNames.
        QCOMPARE(m_user->vtable->GetTypeInfoCount(m_user, &count), S_OK);
        QCOMPARE(count, 0u);
        void* info = nullptr;
        QCOMPARE(m_user->vtable->GetTypeInfo(m_user, 1, 0, &info), DISP_E_BADINDEX);
    }

    // Gathers one failing call for each case first and runs them all in one loop, so that each is
    // made under the same conditions.
    void everyFailingMemberSetsItsOwnErrorObject()
    {
        struct Failure
        {
            QString member;
            // Stored and not run at once, because an earlier error object has to be in place right
            // before each call.
            std::function<HRESULT()> call;
            HRESULT expected;
        };
        std::vector<Failure> failures;
        for (const Member& m : idlMembers()) {
            // Can_LogIn is a method, but like the gets it has a single out pointer, so a null
            // there fails in the same way.
            if (m.kind == u"propget"_s || m.name == u"Can_LogIn"_s)
                failures.push_back({m.name,
                                    [this, slot = m.slot] {
                                        return call(m_user, slot, static_cast<void*>(nullptr));
                                    },
                                    E_POINTER});
        }
        BSTR rights = SysAllocString(u"A");
        failures.push_back(
            {u"Have_Rights"_s,
             [&] { return call(m_user, HaveRights, rights, static_cast<VARIANT_BOOL*>(nullptr)); },
             E_POINTER});
        // The first two pointers may be null in a valid call; it is the third, for the result,
        // whose absence makes this one fail.
        failures.push_back({u"ValidateUserID"_s,
                            [this] {
                                return call(m_user, Validate, static_cast<BSTR*>(nullptr),
                                            static_cast<VARIANT_BOOL*>(nullptr),
                                            static_cast<BSTR*>(nullptr));
                            },
                            E_POINTER});
        failures.push_back(
            {u"Connected"_s,
             [this] { return call(m_user, ConnectedPut, static_cast<VARIANT_BOOL*>(nullptr)); },
             E_POINTER});
        // A current-user object is a valid object but not a connection, so it is refused as an
        // argument, not as a null pointer.
        Object* stranger = m_user;
        failures.push_back({u"SQLConnection"_s,
                            [&] { return call(m_user, SQLConnectionPut, &stranger); },
                            E_INVALIDARG});
        for (const Failure& failure : failures) {
            // If a member failed without setting its own error object, this text would still be
            // there, and since it names no member the check below would catch it.
            leaveAnEarlierError();
            QCOMPARE(failure.call(), failure.expected);
            const QString said = errorObjectText();
            QVERIFY2(said.contains(failure.member) && said != u"none"_s,
                     qPrintable(failure.member + u": "_s + said));
        }
        SysFreeString(rights);
    }

    void invokeAndTheVtableAgreeOnAForeignConnection()
    {
        Object* before = nullptr;
        // This reference is kept until the comparison further down. While it is held, no other
        // connection can get the same address, so equal pointers do mean the same object.
        call(m_user, SQLConnectionGet, &before);
        Object* stranger = m_user;
        QCOMPARE(call(m_user, SQLConnectionPut, &stranger), E_INVALIDARG);
        const QString vtableSaid = errorObjectText();

        // Late bound, the object is the wrong type of argument, and says the same.
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_DISPATCH;
        // Borrowed without a reference of its own, so this variant must not be cleared after the
        // call.
        self.pdispVal = reinterpret_cast<IDispatch*>(m_user);
        UINT argError = 99;
        leaveAnEarlierError();
        // The vtable call gives E_INVALIDARG where Invoke gives DISP_E_TYPEMISMATCH with the
        // argument's index. Only the codes differ; the description is the same.
        QCOMPARE(invoke(dispid(u"SQLConnection"_s), DISPATCH_PROPERTYPUT, {self}, nullptr,
                        {DISPID_PROPERTYPUT}, &argError),
                 DISP_E_TYPEMISMATCH);
        QCOMPARE(argError, 0u);
        QCOMPARE(errorObjectText(), vtableSaid);
        Object* after = nullptr;
        call(m_user, SQLConnectionGet, &after);
        QCOMPARE(after, before); // nothing changed
        before->vtable->Release(before);
        after->vtable->Release(after);

        // A call refused before the member runs leaves no earlier error object behind.
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        VARIANT result;
        VariantInit(&result);
        leaveAnEarlierError();
        QCOMPARE(invoke(dispid(u"Have_Rights"_s), DISPATCH_METHOD, {null}, &result),
                 DISP_E_TYPEMISMATCH);
        QCOMPARE(errorObjectText(), u"none"_s);
    }

    // Each row gives the type and value put, the result of the call and what is stored after it:
    // -1 is VARIANT_TRUE, and 7 is the value set beforehand, which a refused put leaves in place.
    void aPutOfConnectedConvertsAsVariantChangeType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("stored");
        const int typeMismatch = int(DISP_E_TYPEMISMATCH);
        // A boolean is stored unchanged, so 1 stays 1, by value or by reference. The other types
        // are converted and end as -1 or 0.
        QTest::newRow("a boolean as it comes") << int(VT_BOOL) << 1.0 << QString() << 0 << 1;
        QTest::newRow("a boolean by reference")
            << int(VT_BYREF | VT_BOOL) << 1.0 << QString() << 0 << 1;
        QTest::newRow("I4 5") << int(VT_I4) << 5.0 << QString() << 0 << -1;
        // Too large for 16 bits, yet not an overflow: the number is only tested for being other
        // than zero.
        QTest::newRow("I4 70000") << int(VT_I4) << 70000.0 << QString() << 0 << -1;
        QTest::newRow("I2 0") << int(VT_I2) << 0.0 << QString() << 0 << 0;
        // Rounding or cutting to a whole number first would give 0 and so false. The expected -1
        // shows that the fraction itself is compared with zero.
        QTest::newRow("R8 0.25") << int(VT_R8) << 0.25 << QString() << 0 << -1;
        QTest::newRow("text 5") << int(VT_BSTR) << 0.0 << u"5"_s << 0 << -1;
        QTest::newRow("text False") << int(VT_BSTR) << 0.0 << u"False"_s << 0 << 0;
        QTest::newRow("empty") << int(VT_EMPTY) << 0.0 << QString() << 0 << 0;
        QTest::newRow("text yes") << int(VT_BSTR) << 0.0 << u"yes"_s << typeMismatch << 7;
        QTest::newRow("null") << int(VT_NULL) << 0.0 << QString() << typeMismatch << 7;
    }
    void aPutOfConnectedConvertsAsVariantChangeType()
    {
        QFETCH(int, type);
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(int, stored);
        VARIANT_BOOL seven = 7; // what a refused put leaves
        QCOMPARE(call(m_user, ConnectedPut, &seven), S_OK);
        // The by-reference row points at this variable, so it has to live until the call is over.
        VARIANT_BOOL referred = VARIANT_BOOL(number);
        // A null QString marks the rows without a text; they start from a zeroed variant. The type
        // is then set from the row, which also covers empty and null, where no value is filled in.
        VARIANT value = text.isNull() ? VARIANT{} : bstrVariant(text);
        value.vt = VARTYPE(type);
        if (type == VT_I2)
            value.iVal = std::int16_t(number);
        else if (type == VT_I4)
            value.lVal = std::int32_t(number);
        else if (type == VT_R8)
            value.dblVal = number;
        else if (type == VT_BOOL)
            value.boolVal = VARIANT_BOOL(number);
        else if (type == (VT_BYREF | VT_BOOL))
            value.pboolVal = &referred;
        QCOMPARE(invoke(dispid(u"Connected"_s), DISPATCH_PROPERTYPUT, {value}, nullptr,
                        {DISPID_PROPERTYPUT}),
                 result);
        VARIANT_BOOL now = 0;
        QCOMPARE(call(m_user, ConnectedGet, &now), S_OK);
        QCOMPARE(now, stored);
        // Only the text rows own memory. The by-reference row points at a local variable.
        if (type == VT_BSTR)
            VariantClear(&value);
    }

    void earlierInterfacesGiveTheCurrentOne()
    {
        for (const QString& alias :
             {u"clsCurrentUser___v0"_s, u"clsCurrentUser___v1"_s, u"clsCurrentUser___v2"_s}) {
            // The earlier names stand in the description as interfaces with ids of their own, each
            // of which must lead to the same object and the same table.
            const GUID iid = idlUuid(u"interface "_s + alias);
            void* object = nullptr;
            QCOMPARE(m_user->vtable->QueryInterface(m_user, &iid, &object), S_OK);
            QCOMPARE(object, static_cast<void*>(m_user));
            // A successful QueryInterface adds a reference even when it returns the same pointer,
            // so each round gives one back.
            m_user->vtable->Release(object);
        }
        const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        // Starts as a valid pointer, so that the null expected below must come from the refused
        // call.
        void* object = m_user;
        QCOMPARE(m_user->vtable->QueryInterface(m_user, &unknown, &object), E_NOINTERFACE);
        QCOMPARE(object, nullptr);
    }

    // Puts null to get a new connection, opens it late bound, and then hands back the first one.
    // In the connection text the password stands in braces, so a closing brace inside it is
    // doubled: a}b is written {a}}b}.
    void theConnectionCanBeReplacedAndCan_LogInUsesTheReplacement()
    {
        signIn();
        // Holding this reference keeps the signed-in connection alive after it has been replaced,
        // which is what allows it to be put back later.
        Object* signedIn = nullptr;
        call(m_user, SQLConnectionGet, &signedIn);
        Object* none = nullptr;
        QCOMPARE(call(m_user, SQLConnectionPut, &none), S_OK);
        Object* fresh = nullptr;
        call(m_user, SQLConnectionGet, &fresh);
        QVERIFY(fresh != signedIn);

        // Open the new one through its own late-bound Open.
        const QString cs =
            u"Driver={PostgreSQL Unicode};Server=127.0.0.1,%1;UID=%2;Database=password;Password={%3}"_s
                .arg(clusterValue("PGPORT"), clusterValue("LOGIN"),
                     clusterValue("LOGIN_PASSWORD").replace(u"}"_s, u"}}"_s));
        LPOLESTR name = const_cast<LPOLESTR>(u"Open");
        DISPID open = 0;
        fresh->vtable->GetIDsOfNames(fresh, &IID_NULL, &name, 1, 0, &open);
        VARIANT argument = bstrVariant(cs);
        // One argument by position and none by name.
        DISPPARAMS params{&argument, nullptr, 1, 0};
        EXCEPINFO exception{};
        QCOMPARE(fresh->vtable->Invoke(fresh, open, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                       &exception, nullptr),
                 S_OK);
        VariantClear(&argument);

        // Can_LogIn takes no password as an argument, so it is put into the record first.
        BSTR password = SysAllocString(u"nurse1");
        call(m_user, PasswordPut, password);
        SysFreeString(password);
        QCOMPARE(getText(m_user, CanLogIn), u"SUCCESS"_s);

        // Giving back the signed-in one makes it the shared one again.
        QCOMPARE(call(m_user, SQLConnectionPut, &signedIn), S_OK);
        Object* now = nullptr;
        call(m_user, SQLConnectionGet, &now);
        QCOMPARE(now, signedIn);
        // Two of these are the same pointer, but each came from a get with a reference of its own,
        // so all three are released.
        for (Object* o : {signedIn, fresh, now})
            o->vtable->Release(o);
    }

    void validateUserIdWithItsArgumentsLeftOut()
    {
        // Through the vtable with null pointers, and late-bound with none given.
        BSTR result = nullptr;
        whileDialogOpen(
            u"frmValidateUser"_s,
            [](QWidget* dialog) {
                // With no user id passed in, the number field has to be open for typing.
                QVERIFY(!dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->isReadOnly());
                dialog->close();
            },
            [&] {
                QCOMPARE(call(m_user, Validate, static_cast<BSTR*>(nullptr),
                              static_cast<VARIANT_BOOL*>(nullptr), &result),
                         S_OK);
            });
        // Closing the dialog without an answer is not a failure: the call succeeds with an empty
        // text.
        QCOMPARE(text(result), QString());

        signIn(); // the check runs on the connection a sign-in opened
        VARIANT value;
        VariantInit(&value);
        whileDialogOpen(
            u"frmValidateUser"_s,
            [](QWidget* dialog) {
                dialog->findChild<QLineEdit*>(u"txtIDNumber"_s)->setText(u"E1001"_s);
                auto* password = dialog->findChild<QLineEdit*>(u"txtPassword"_s);
                password->setText(u"nurse1"_s);
                QTest::keyClick(password, Qt::Key_Return);
            },
            [&] {
                // The vtable call needs all three pointers, while Invoke accepts a call with no
                // arguments and hands the text back as its result.
                QCOMPARE(invoke(dispid(u"validateuserid"_s), DISPATCH_METHOD, {}, &value), S_OK);
            });
        QCOMPARE(value.vt, VT_BSTR);
        QCOMPARE(text(value.bstrVal), u"E1001"_s);
    }

    // Fills the fields through one object and creates another, which shows that both work on one
    // shared record and that creation clears part of it.
    void aSecondObjectClearsTheFourFields()
    {
        VARIANT_BOOL on = VARIANT_TRUE;
        call(m_user, ConnectedPut, &on);
        for (int slot : {DeptPut, RightsPut, PasswordPut}) {
            BSTR value = SysAllocString(u"set");
            call(m_user, slot, value);
            SysFreeString(value);
        }
        // Kept for comparison: the employee is not among the fields that creation clears.
        const QString employee = getText(m_user, EmpGet);
        Object* second = create();
        QVERIFY(second);
        VARIANT_BOOL connected = 1;
        // Read through the first object, although it was the creation of the second that cleared
        // the value.
        call(m_user, ConnectedGet, &connected);
        QCOMPARE(connected, VARIANT_FALSE);
        for (int slot : {DeptGet, RightsGet, PasswordGet})
            QCOMPARE(getText(second, slot), QString());
        QCOMPARE(getText(second, EmpGet), employee);
        second->vtable->Release(second);
    }

    // Takes hold of one kind of thing at a time and asks after each, so that every S_FALSE has a
    // single cause.
    void unloadingIsRefusedWhileAnythingIsHeld()
    {
        auto canUnload = entry("DllCanUnloadNow");
        QCOMPARE(canUnload(), S_FALSE); // the object
        Object* connection = nullptr;
        call(m_user, SQLConnectionGet, &connection);
        // The returned count of 0 shows that this was the last reference to the object; from here
        // only the connection keeps the library in use.
        QCOMPARE(m_user->vtable->Release(m_user), 0u);
        // Tells init() that there is no object left to release before the next test.
        m_user = nullptr;
        QCOMPARE(canUnload(), S_FALSE); // the connection
        connection->vtable->Release(connection);
        QCOMPARE(canUnload(), S_OK);

        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(m_library, "DllGetClassObject"));
        CLSID clsid;
        CLSIDFromProgID(u"Ulmaro_User.clsCurrentUser", &clsid);
        IClassFactory* factory = nullptr;
        QCOMPARE(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                 S_OK);
        QCOMPARE(canUnload(), S_FALSE); // the factory
        void* object = &clsid;
        // An outer object that is not null asks for aggregation. The address of clsid merely
        // serves as such a pointer and is no object, which works only because the factory refuses
        // without calling it.
        QCOMPARE(factory->CreateInstance(reinterpret_cast<IUnknown*>(&clsid), m_iid, &object),
                 CLASS_E_NOAGGREGATION);
        QCOMPARE(object, nullptr);
        factory->LockServer(1);
        factory->Release();
        QCOMPARE(canUnload(), S_FALSE); // the lock
        factory->LockServer(0);
        QCOMPARE(canUnload(), S_OK);
        const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        QCOMPARE(getClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    }

    // Asks for the application object twice, once by the class's interface and once by IDispatch,
    // and expects the same pointer both times.
    void theApplicationObjectIsOneObject()
    {
        // On a thread of its own, which takes the object with it when it ends, so that
        // nothing stays held for the tests after this one.
        CLSID clsid;
        CLSIDFromProgID(u"Ulmaro_User.clsCurrentUser", &clsid);
        void* first = nullptr;
        void* second = nullptr;
        // All start as failures, so a result that the thread never reached cannot pass for a
        // success.
        HRESULT firstResult = E_FAIL, secondResult = E_FAIL, kept = E_FAIL;
        // The thread only collects results. The comparisons follow in the test function, because a
        // failed QCOMPARE returns from the function it stands in, which here would be the lambda.
        std::thread client([&] {
            firstResult = UlmaroGetAppObject(clsid, m_iid, &first);
            secondResult = UlmaroGetAppObject(clsid, IID_IDispatch, &second);
            for (void* object : {first, second})
                if (object)
                    static_cast<Object*>(object)->vtable->Release(object);
            kept = entry("DllCanUnloadNow")(); // the runtime keeps it
        });
        // The results are plain local variables without a lock, so they may be read only after the
        // thread has ended.
        client.join();
        QCOMPARE(firstResult, S_OK);
        QCOMPARE(secondResult, S_OK);
        QCOMPARE(first, second);
        QCOMPARE(kept, S_FALSE);
    }
};

// The class with Q_OBJECT stands in a source file and not in a header, so the generated moc code
// is included below, where the class is complete.
ULMARO_TEST_MAIN(TestClientHost)
#include "TestClientHost.moc"
