// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "db/ServerPanel.h"
#include "state/CurrentUserState.h"

#include <QDialog>
#include <QList>

#include <optional>

class QLineEdit;
class QTimer;

namespace ulmaro {

class BeepPort;
class HostWindowPort;
class NetTimePort;
class SystemClockPort;
struct TIME_OF_DAY_INFO;
class frmChangePassword;
class MessageBoxPort;
struct ControlSpec;

// The logon dialog: employee number and password, and behind an unlock phrase the
// server panel. Enter opens the shared connection, runs the log-on check and on
// success fills the record and closes; every close runs the close rules in done().
class frmMain : public QDialog, private ServerPanelView
{
    Q_OBJECT

public:
    frmMain(MessageBoxPort& messages, HostWindowPort& hostWindow, QWidget* parent = nullptr);
    ~frmMain() override;

    // The one dialog of the process, with real message boxes and the real host window.
    static frmMain& instance();
    // Shows the dialog modally, loaded afresh; returns when it has closed. Throws Error
    // (NoDisplay, WrongThread, or FormShown while it is open already) and then shows and
    // changes nothing.
    static void ShowMain();

    // Everything a showing starts from: designed controls, saved settings, flags.
    void Form_Load();
    void TrimForm(bool booShowServer) override;
    void cmdMain_Click(int index);
    QString Save_Settings();

    ServerPanel& serverPanel() { return *m_panel; }

    // The server's time of day as display text; a time that cannot be read gives the
    // text of 1970-01-01. Shows the wait pointer meanwhile.
    QString GetNetTime(const QString& server);
    TIME_OF_DAY_INFO GetServerTimeOfDay(const QString& server);
    static QString TimeOfDayToText(const TIME_OF_DAY_INFO& record);
    // Where the time panel reads server times and sets the clock (the system's by default).
    void setTimePorts(NetTimePort& netTime, SystemClockPort& clock);
    // What sounds when a finger scan identifies no one (the system beep by default).
    void setBeep(BeepPort& beep);
    bool booLoginAccepted = false;
    qint16 intLoginTries = 0;

    // Outer window sizes in twips.
    static constexpr QSize compactSize{8000, 3000};
    static constexpr QSize expandedSize{9900, 7800};

public Q_SLOTS:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the server panel's logic reads and writes of this dialog.
    QString text(Field field) const override;
    void setText(Field field, const QString& text) override;
    bool fingerScanChecked() const override;
    void setFingerScanChecked(bool checked) override;
    void clearEmployeePassword() override;
    void focusEmployeeNumber() override;
    void setBusy(bool busy) override;

    void enterAction();
    void checkUnlockPhrase(const QString& typed);
    void setOuterSize(const QSize& twips);
    void showAbout();
    void reportProblems(const QString& problems);
    bool handleKey(QWidget* widget, int key, const QString& text, Qt::KeyboardModifiers modifiers);

    void cmdCheckNetTime_Click();
    void Timer1_Timer();
    void refreshTimes();
    void cmdSync_Click();

    void OpenChangePassword();
    // Signs in the employee the fingerprint reader identifies.
    void FingerScanSignIn();
    void Timer2_Timer();

    QLineEdit* box(const QString& name) const;
    QLineEdit* fieldBox(Field field) const;

    MessageBoxPort& m_messages;
    HostWindowPort& m_hostWindow;
    CurrentUserState& m_state;
    std::optional<ServerPanel> m_panel;
    const QList<ControlSpec>& m_design;
    QSize m_outerTwips = compactSize;
    QTimer* m_timer1;
    NetTimePort* m_netTime;
    SystemClockPort* m_clock;
    bool m_serverTimeRead = false;
    QTimer* m_timer2;
    BeepPort* m_beep;
    frmChangePassword* m_changePassword = nullptr; // made on first use, then reused
};

} // namespace ulmaro
