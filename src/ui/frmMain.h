// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "DesignedDialog.h"
#include "DialogPorts.h"
#include "db/LogonFlow.h"
#include "db/ServerPanel.h"
#include "state/CurrentUserState.h"

#include <QPixmap>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ulmaro {

class TimePanel;
class WindowPlacement;
class frmChangePassword;

// The logon dialog's controls that behaviour works on; the arrays are the design's
// indexed controls (cmdMain(0) to cmdMain(2)).
struct LogonControls
{
    QLabel* imgUlmaroLogo;
    QLabel* Image2;
    QLabel* lblAbout;
    QLabel* lblBuild;
    QLineEdit* txtIDNumber;
    QPlainTextEdit* txtInfo;
    QLineEdit* txtPassword;
    QPushButton* cmdCheckNetTime;
    QPushButton* cmdMain[3];
    QGroupBox* fraServer;
    QLineEdit* txtLogIn[4];
    QLineEdit* txtDriverConnection;
    QPushButton* cmdDefault;
    QPushButton* cmdConnect;
    QCheckBox* chkFingerScan;
    QPlainTextEdit* Text1;
    QGroupBox* fraTime;
    QLineEdit* txtCurrTime;
    QLineEdit* txtServerTime;
    QPushButton* cmdSync;

    static LogonControls resolve(const ControlFinder& find);
};

// The logon dialog: employee number and password, and behind an unlock phrase the
// server panel. Its design, geometry and keys are here; the sign-in decisions are the
// LogonFlow's, the connection settings the ServerPanel's, both over views of this.
class frmMain : public DesignedDialog<LogonControls>, private ServerPanelView, private LogonView
{
    Q_OBJECT

public:
    explicit frmMain(const DialogPorts& ports, QWidget* parent = nullptr);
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

    ServerPanel& serverPanel() { return m_panel; }
    LogonFlow& logonFlow() { return m_flow; }

    // Outer window sizes in twips.
    static constexpr QSize compactSize{8000, 3000};
    static constexpr QSize expandedSize{9900, 7800};

public Q_SLOTS:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    QLineEdit* fieldBox(Field field) const;

    // What the sign-in flow reads and does of this dialog.
    QString employeeNumber() const override;
    QString password() const override;
    void closeDialog(bool accepted) override;
    void minimiseHost() override;

    void checkUnlockPhrase(const QString& typed);
    void setOuterSize(const QSize& twips);
    void showAbout();
    bool handleKey(QWidget* widget, int key, const QString& text, Qt::KeyboardModifiers modifiers);

    void OpenChangePassword();
    // Signs in the employee the fingerprint reader identifies.
    void FingerScanSignIn();
    void Timer2_Timer();

    DialogPorts m_ports;
    CurrentUserState& m_state;
    ServerPanel m_panel;
    LogonFlow m_flow;
    TimePanel* m_timePanel;
    WindowPlacement* m_placement;
    QPixmap m_background;
    QTimer* m_timer2;
    frmChangePassword* m_changePassword = nullptr; // made on first use, then reused
    // What a load has read for the controls, while Form_Load reads it.
    struct Loading
    {
        LoadedTexts texts;
        bool fingerScan = false;
    };
    Loading* m_loading = nullptr;
};

} // namespace ulmaro
