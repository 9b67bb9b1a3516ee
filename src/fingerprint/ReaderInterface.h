// SPDX-License-Identifier: LGPL-2.1-or-later
// The fingerprint reader as this system uses it, late-bound: ProgID ThumbGate.Reader, a
// property CurrentUser (a plain put of a clsCurrentUser object) and a method FingerScan
// (caption and flag by reference) whose result is the employee ID, empty for no one.
// The bridge calls it by these names; a reader built here serves them with readerTable.
#pragma once

#include <ulmaro/DispatchTable.h>

#include <QString>

namespace ulmaro::reader {

inline const QString progId = QStringLiteral("ThumbGate.Reader");
inline const QString currentUserName = QStringLiteral("CurrentUser");
inline const QString fingerScanName = QStringLiteral("FingerScan");

// A reader class's table: putCurrentUser takes the object (args.object(0)); fingerScan
// the caption (args.text(0)) and flag (args.boolean(1)) and sets the result.
template <typename T>
com::DispatchTable<T> readerTable(typename com::DispatchTable<T>::Handler putCurrentUser,
                                  typename com::DispatchTable<T>::Handler fingerScan)
{
    return com::DispatchTable<T>(progId,
                                 {{com::MemberSpec{1,
                                                   currentUserName,
                                                   DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
                                                   {{currentUserName, VT_DISPATCH}}},
                                   std::move(putCurrentUser)},
                                  {com::MemberSpec{2,
                                                   fingerScanName,
                                                   DISPATCH_METHOD,
                                                   {{QStringLiteral("Caption"), VT_BSTR},
                                                    {QStringLiteral("Flag"), VT_BOOL}}},
                                   std::move(fingerScan)}});
}

} // namespace ulmaro::reader
