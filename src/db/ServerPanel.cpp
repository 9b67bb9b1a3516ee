// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ServerPanel.h"

#include "ConnectionString.h"
#include "SharedObjects.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/UserName.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

using Field = ServerPanelView::Field;
using Key = SettingsStore::Key;

namespace {
// Moves the connection settings between the store, the dialog's fields and the shared state, and
// opens the shared connection on what the fields hold. Load_Settings comes first, because it
// records the values that Save_Settings later compares the fields with. TestConnection loops over
// ConnectServer, which builds its string from the fields through connectionString, and a success
// that is not silent goes on to Save_Settings. The fields are read again at each step, so whatever
// stands in the panel at that moment is what gets connected or saved.
const QString panelTitle = u"Password"_s;
} // namespace

QString GetWindowsUserName()
{
    return trimSpaces(logonUserName()).toUpper();
}

// The view, messages, state and store are held by reference and must outlive the panel; the
// protection is its own.
ServerPanel::ServerPanel(ServerPanelView& view, MessageBoxPort& messages, CurrentUserState& state,
                         SettingsStore& store, DataProtection protection)
    : m_view(view), m_messages(messages), m_state(state), m_store(store),
      m_protection(std::move(protection))
{
}

void ServerPanel::Load_Settings()
{
    booConnectOK = false;
    booShowServer = false;
    const QList<Key> keys{Key::Server,   Key::Database,         Key::User,
                          Key::Password, Key::DriverConnection, Key::FingerprintEnabled};
    QList<bool> fromMachine;
    const QStringList stored = m_store.texts(keys, &fromMachine); // one read of the store
    // Looks a value up by its key's place in the list above, so that list can be reordered or
    // extended without touching the reads below.
    const auto value = [&](Key key) { return stored.value(keys.indexOf(key)); };
    m_loadedServer = value(Key::Server);
    m_loadedDatabase = value(Key::Database);
    m_loadedUser = value(Key::User);
    const QString storedPassword = value(Key::Password);
    // Stored text that does not have the protected form is taken as a password in clear text.
    const bool clear = !storedPassword.isEmpty() && !DataProtection::isProtected(storedPassword);
    // The machine's password is not an old clear one of the user's: it is never re-stored.
    m_passwordWasClear = clear && !fromMachine.value(keys.indexOf(Key::Password));
    // A protected text that cannot be turned back loads as empty. As long as the password field is
    // empty too, Save_Settings sees no change and leaves the stored text alone.
    m_loadedPassword =
        clear ? storedPassword : m_protection.unprotect(storedPassword).value_or(QString());
    const QString driverConnection = value(Key::DriverConnection);

    m_state.DriverConnection = driverConnection;
    m_view.setFingerScanChecked(SettingsStore::autoFingerScanOn(value(Key::FingerprintEnabled)));
    // An empty setting leaves the field as the dialog has it. Only the driver field, below, is set
    // even to empty.
    if (!m_loadedServer.isEmpty())
        m_view.setText(Field::Server, m_loadedServer);
    if (!m_loadedDatabase.isEmpty())
        m_view.setText(Field::Database, m_loadedDatabase);
    // The logon name is only a suggestion: m_loadedUser stays empty, so the next save finds
    // "jsmith" different from "" and writes it.
    m_view.setText(Field::User,
                   m_loadedUser.isEmpty() ? GetWindowsUserName().toLower() : m_loadedUser);
    if (!m_loadedPassword.isEmpty())
        m_view.setText(Field::Password, m_loadedPassword);
    m_view.setText(Field::DriverConnection, driverConnection);
}

// Collects the changed values and hands them to the store in one write. A problem is noted and the
// work goes on, so a password that cannot be protected does not keep a new server name from being
// saved.
QString ServerPanel::Save_Settings()
{
    QList<std::pair<Key, QString>> values;
    QStringList problems;
    const auto changed = [this](Field field, const QString& loaded) {
        return m_view.text(field) != loaded; // exact: a change of case is a change
    };
    if (changed(Field::Server, m_loadedServer))
        values.append({Key::Server, m_view.text(Field::Server)});
    if (changed(Field::Database, m_loadedDatabase))
        values.append({Key::Database, m_view.text(Field::Database)});
    if (changed(Field::User, m_loadedUser))
        values.append({Key::User, m_view.text(Field::User)});
    // A password loaded in clear text from the user's file is written even when the field did not
    // change, which replaces it with its protected form.
    if (changed(Field::Password, m_loadedPassword) || m_passwordWasClear) {
        // The clear password never reaches the file: without protection it is not saved.
        const QString password = m_view.text(Field::Password);
        try {
            // An empty field is stored as plain empty text, not as a protected one, so the store
            // sees the key as unset and falls back on the machine's value.
            values.append(
                {Key::Password, password.isEmpty() ? QString() : m_protection.protect(password)});
        } catch (const Error& error) {
            problems.append(
                u"The SQL Server password was not saved: %1"_s.arg(error.description()));
        }
    }
    // These two need no comparison here: the store itself skips a value that already stands in the
    // file.
    values.append(SettingsStore::autoFingerScan(m_view.fingerScanChecked()));
    values.append({Key::DriverConnection, m_view.text(Field::DriverConnection)});
    if (!m_store.write(values))
        problems.append(
            u"The connection settings could not be saved to %1."_s.arg(m_store.filePath()));
    // Done even when the write failed, so that the running session follows the panel.
    m_state.DriverConnection = m_view.text(Field::DriverConnection);
    // No problems join to an empty text, which callers read as success; two are shown on separate
    // lines.
    return problems.join(u'\n');
}

namespace {
// ADO ignores spaces around a value, and so does the reading of the string: such a value
// stays as typed, so the string is the classic one. One that must be quoted is quoted
// without them, since quotes would keep them.
QString valueWithoutEdgeSpaces(const QString& typed)
{
    const QString value = trimSpaces(typed);
    const QString quoted = quoteConnectionStringValue(value);
    // " srv " trims to "srv", which needs no quotes, so the typed text goes back with its spaces.
    // If the trimmed value does need them, the quoted form differs from it and is returned
    // instead.
    return quoted == value ? typed : quoted;
}
} // namespace

// The driver field goes in unquoted because it is itself a piece of connection string. With server
// srv, user sa and database HR the result starts
// "Provider=SQLOLEDB;Server=srv;UID=sa;Database=HR;Password=".
QString ServerPanel::connectionString() const
{
    // The fields stand as typed; only a value that would otherwise end early or add a
    // keyword is quoted, so the common string is exactly the classic one. The password
    // keeps every character, spaces at its ends too.
    return m_view.text(Field::DriverConnection) + u";Server="_s +
           valueWithoutEdgeSpaces(m_view.text(Field::Server)) + u";UID="_s +
           valueWithoutEdgeSpaces(m_view.text(Field::User)) + u";Database="_s +
           valueWithoutEdgeSpaces(m_view.text(Field::Database)) + u";Password="_s +
           quoteConnectionStringValue(m_view.text(Field::Password));
}

// One attempt, without any message to the user. The description is written only on failure and may
// be null.
bool ServerPanel::ConnectServer(QString* description)
{
    const std::shared_ptr<Connection> connection = sharedConnection(m_state);
    // An open connection has to be closed before it can be opened on other settings. It is the
    // shared object, so it closes for everyone who holds it.
    if (connection->State() == Connection::adStateOpen)
        connection->Close();
    // Must come before connectionString() reads the field. The default becomes visible in the
    // panel and is stored by the next save.
    if (m_view.text(Field::DriverConnection).isEmpty())
        m_view.setText(Field::DriverConnection, defaultDriverConnection);
    m_view.setBusy(true);
    try {
        connection->Open(connectionString());
        m_view.setBusy(false);
        return true;
    } catch (const Error& error) {
        m_view.setBusy(false);
        connection->Close();
        if (description)
            *description = error.description();
        return false;
    }
}

// Each Retry runs ConnectServer afresh, and the loop ends with a success or with any answer other
// than Retry.
bool ServerPanel::TestConnection(bool silent)
{
    for (;;) {
        QString description;
        if (ConnectServer(&description)) {
            // Set before the silent return, so the flag is right for both kinds of call.
            booConnectOK = true;
            if (silent)
                return true;
            m_messages.show(u"Connection Succeeded!"_s, panelTitle,
                            MessageBoxPort::Icon::Information);
            // This toggles: a success collapses the expanded panel and expands the compact one.
            setShowServer(!booShowServer);
            m_view.clearEmployeePassword();
            m_view.focusEmployeeNumber();
            // Saving waits for a success, so settings that did not connect are not stored from
            // here. A failed save is reported, but the result stays true because the connection is
            // open.
            const QString problems = Save_Settings();
            if (!problems.isEmpty())
                m_messages.show(problems, applicationTitle, MessageBoxPort::Icon::Exclamation);
            return true;
        }
        booConnectOK = false;
        const auto answer = m_messages.show(
            description + u" Error Accessing Server, Connection was not established!"_s, panelTitle,
            MessageBoxPort::Icon::Critical, MessageBoxPort::Buttons::RetryCancel);
        if (answer != MessageBoxPort::Answer::Retry)
            return false;
    }
}

// Flag and layout change together here, so the toggle in TestConnection starts from what is shown.
void ServerPanel::setShowServer(bool shown)
{
    booShowServer = shown;
    m_view.TrimForm(shown);
}

// The driver text is not among these; Load_Settings and Save_Settings put it into the state. The
// password is copied in clear text.
void ServerPanel::copyServerFields()
{
    m_state.ServerName = m_view.text(Field::Server);
    m_state.Database = m_view.text(Field::Database);
    m_state.UserID = m_view.text(Field::User);
    m_state.ServerPassword = m_view.text(Field::Password);
}

// Changes the field only; the state and the store follow at the next Save_Settings.
void ServerPanel::Default()
{
    m_view.setText(Field::DriverConnection, defaultDriverConnection);
}

} // namespace ulmaro
