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
        Database,        // a database or the layer over it refused
        System,          // a platform service refused
        NoDisplay,       // no window can be shown in this host
        WrongThread,     // a window was asked for off the host's user-interface thread
        FormShown,       // run-time error 400: the dialog is already open
    };

    Error(Kind kind, QString description, qint32 number);
    Error(Kind kind, QString description);

    Kind kind() const { return m_kind; }
    // The number the contract's messages show ("Error No. N"): ADO's own number, the
    // driver's native code, or the run-time error's.
    qint32 number() const { return m_number; }
    const QString& description() const { return m_description; }

    // The facts of a failure, each on its own: the HRESULT an automation client is given
    // (E_FAIL unless the failure has one of its own, as ADO's errors do), the driver's
    // native error code (0 when it gave none) and the five-character SQLSTATE (empty
    // when none came).
    qint32 hresult() const { return m_hresult; }
    qint32 nativeCode() const { return m_nativeCode; }
    const QString& sqlState() const { return m_sqlState; }
    Error& withHresult(qint32 hresult)
    {
        m_hresult = hresult;
        return *this;
    }
    Error& withNativeCode(qint32 code)
    {
        m_nativeCode = code;
        return *this;
    }
    Error& withSqlState(QString state)
    {
        m_sqlState = std::move(state);
        return *this;
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    qint32 m_number;
    qint32 m_hresult = static_cast<qint32>(0x80004005u); // E_FAIL
    qint32 m_nativeCode = 0;
    QString m_description;
    QString m_sqlState;
    QByteArray m_what;
};

} // namespace ulmaro
