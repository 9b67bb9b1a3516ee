// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

#include <exception>

namespace ulmaro {

// A failure that reaches the caller, in the shape of an automation run-time error:
// a number, a description, and what kind of failure it is, so that the automation
// layer can map it to the HRESULT a client expects.
class Error : public std::exception
{
public:
    enum class Kind {
        InvalidArgument, // run-time error 5
        Overflow,        // run-time error 6
        Configuration,   // the deployment file is missing or incomplete
        Database,        // the number is the driver's native error
        System,          // a platform service refused
        NoDisplay,       // no window can be shown in this host
        WrongThread,     // a window was asked for off the host's user-interface thread
        FormShown,       // run-time error 400: the dialog is already open
    };

    Error(Kind kind, QString description, qint32 number);
    Error(Kind kind, QString description);

    Kind kind() const { return m_kind; }
    qint32 number() const { return m_number; }
    const QString& description() const { return m_description; }
    // The five-character SQLSTATE of a database error, when the driver gave one.
    const QString& sqlState() const { return m_sqlState; }
    Error& withSqlState(QString state)
    {
        m_sqlState = std::move(state);
        return *this;
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    qint32 m_number;
    QString m_description;
    QString m_sqlState;
    QByteArray m_what;
};

} // namespace ulmaro
