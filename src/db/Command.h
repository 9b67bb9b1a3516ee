// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace ulmaro {

// One positional parameter of a statement. Text travels as a value, never inside the
// statement; an empty text is sent as '' and never as NULL.
struct Parameter
{
    enum class Direction { Input, Output };
    enum class Type { Text, SmallInt };

    QString name; // for messages only: parameters are bound by position
    Type type = Type::Text;
    Direction direction = Direction::Input;
    int size = 0; // the most characters a text may have; 0 for no limit
    QVariant value;

    static Parameter text(const QString& value);
    static Parameter varChar(const QString& name, int size, const QString& value);
    static Parameter smallIntOutput(const QString& name);
};

// A statement and its parameters; after execution the output parameters hold their
// values (NULL as an invalid QVariant).
struct Command
{
    QString text;
    QList<Parameter> parameters;
};

} // namespace ulmaro
