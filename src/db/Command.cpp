// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Command.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// QtSql sends a null QString as NULL; the procedures must see '' for an empty text.
QString nonNull(const QString& text)
{
    return text.isNull() ? QString(u""_s) : text;
}
} // namespace

Parameter Parameter::text(const QString& value)
{
    return Parameter{QString(), Type::Text, Direction::Input, 0, nonNull(value)};
}

Parameter Parameter::varChar(const QString& name, int size, const QString& value)
{
    return Parameter{name, Type::Text, Direction::Input, size, nonNull(value)};
}

Parameter Parameter::smallIntOutput(const QString& name)
{
    return Parameter{name, Type::SmallInt, Direction::Output, 0, QVariant()};
}

} // namespace ulmaro
