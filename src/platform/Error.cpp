// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Error.h"

namespace ulmaro {

namespace {
// Builds errors and supplies the number when the caller gives none: Overflow gets 6, Database gets
// 0.
qint32 defaultNumber(Error::Kind kind)
{
    switch (kind) {
    case Error::Kind::InvalidArgument:
        return 5;
    case Error::Kind::Overflow:
        return 6;
    case Error::Kind::FormShown:
        return 400;
    default:
        return 0;
    }
}
} // namespace

// m_what is made from m_description, so that member must stay declared first; it keeps the bytes
// what() points to alive.
Error::Error(Kind kind, QString description, qint32 number)
    : m_kind(kind), m_number(number), m_description(std::move(description)),
      m_what(m_description.toUtf8())
{
}

Error::Error(Kind kind, QString description)
    : Error(kind, std::move(description), defaultNumber(kind))
{
}

} // namespace ulmaro
