// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "SettingsStore.h"
#include "platform/DataProtection.h"
#include "state/CurrentUserState.h"

#include <QString>

namespace ulmaro {

class MessageBoxPort;

// What the server panel's logic needs of the logon dialog: its six fields and the few
// things a successful Test Connection does to the rest of the dialog. The dialog
// implements it over its widgets; tests over plain values.
class ServerPanelView
{
public:
    enum class Field { Server, Database, User, Password, DriverConnection };

    virtual ~ServerPanelView() = default;
    virtual QString text(Field field) const = 0;
    virtual void setText(Field field, const QString& text) = 0;
    virtual bool fingerScanChecked() const = 0;
    virtual void setFingerScanChecked(bool checked) = 0;

    virtual void TrimForm(bool booShowServer) = 0;
    virtual void clearEmployeePassword() = 0;
    virtual void focusEmployeeNumber() = 0;
    // Around work that blocks, such as opening the connection.
    virtual void setBusy(bool busy) = 0;
};

// The connection settings of the server panel and the shared connection opened from
// them: Load_Settings, Save_Settings, ConnectServer and the Test Connection and Default
// actions, with the panel's two flags: only this class writes them.
class ServerPanel
{
public:
    static inline const QString defaultDriverConnection = QStringLiteral("Provider=SQLOLEDB");

    ServerPanel(ServerPanelView& view, MessageBoxPort& messages,
                CurrentUserState& state = currentUser(), SettingsStore& store = userSettings(),
                DataProtection protection = DataProtection());

    bool booConnectOK = false;
    bool booShowServer = false;

    // Fills the panel from the saved settings; a showing starts compact, not connected.
    void Load_Settings();
    // Writes the fields that changed since the load, and the two that are always
    // written. Returns an error text for the user, empty when all was saved.
    QString Save_Settings();
    // Opens the shared connection on the panel's fields; false with the description.
    bool ConnectServer(QString* description = nullptr);
    // The click of "Test Connection"; whether it connected. Silent (for the Enter button),
    // a success shows nothing and changes nothing else; a failure offers Retry either way.
    bool TestConnection(bool silent = false);
    // The expanded layout shown or not.
    void setShowServer(bool shown);
    // An accepted sign-in keeps the server fields it was checked on.
    void copyServerFields();
    // The click of "Default".
    void Default();

    // The connection string of the panel's fields, values quoted only where they
    // would otherwise change what the string says.
    QString connectionString() const;

private:
    ServerPanelView& m_view;
    MessageBoxPort& m_messages;
    CurrentUserState& m_state;
    SettingsStore& m_store;
    DataProtection m_protection;

    // The "Connection" values read at load, password in clear text.
    QString m_loadedServer, m_loadedDatabase, m_loadedUser, m_loadedPassword;
    bool m_passwordWasClear = false;
};

// The logon name of the user running the process, trimmed, in capitals; empty when
// the name cannot be had.
QString GetWindowsUserName();

} // namespace ulmaro
