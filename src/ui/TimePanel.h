// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "platform/NetTime.h"

#include <QObject>

#include <functional>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ulmaro {

class BusyPort;
class MessageBoxPort;
class SystemClockPort;

// The logon dialog's time panel: the workstation's clock beside the database server's
// time of day, read over the network from the computer in the server box, and Sync,
// which sets the workstation's clock from it.
class TimePanel : public QObject
{
    Q_OBJECT

public:
    struct Controls
    {
        QGroupBox* fraTime;
        QLineEdit* txtCurrTime;
        QLineEdit* txtServerTime;
        QPushButton* cmdSync;
        QLineEdit* serverBox; // the server panel's txtLogIn(0)
    };

    // setHeight sets the dialog's outer height in twips, keeping its width.
    TimePanel(const Controls& controls, NetTimePort& netTime, SystemClockPort& clock,
              MessageBoxPort& messages, BusyPort& busy, std::function<void(int)> setHeight,
              QObject* parent);

    // The click of "Time Sync": the panel shows, and both boxes fill one tick later.
    void cmdCheckNetTime_Click();
    void stop();

    // The server's time of day as display text; a time that cannot be read gives the
    // text of 1970-01-01. Shows the wait pointer meanwhile. An empty name reads this
    // computer's own clock.
    QString GetNetTime(const QString& server);
    TIME_OF_DAY_INFO GetServerTimeOfDay(const QString& server);
    static QString TimeOfDayToText(const TIME_OF_DAY_INFO& record);
    // The computer a server box names: "host,port" and "SERVER\\INSTANCE" name its host.
    static QString computerOf(const QString& server);

private:
    TIME_OF_DAY_INFO localTimeOfDay() const;
    void Timer1_Timer();
    void refreshTimes();
    void cmdSync_Click();

    Controls ui;
    NetTimePort& m_netTime;
    SystemClockPort& m_clock;
    MessageBoxPort& m_messages;
    BusyPort& m_busy;
    std::function<void(int)> m_setHeight;
    QTimer* m_timer1;
    bool m_serverTimeRead = false;
};

} // namespace ulmaro
