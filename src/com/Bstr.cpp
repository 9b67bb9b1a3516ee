// SPDX-License-Identifier: LGPL-2.1-or-later
// BSTR allocation: a byte count before the text, a zero unit after it.
#include <ulmaro/Com.h>

#include <cstdlib>
#include <limits>

namespace {

// The byte count sits in the four bytes before the text.
std::uint32_t* header(BSTR text)
{
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

} // namespace

ULMARO_COM_EXPORT BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

ULMARO_COM_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    constexpr UINT maxLength = (std::numeric_limits<std::uint32_t>::max() - 8) / 2;
    if (length > maxLength)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + (length + 1) * 2));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::uint32_t*>(block) = length * 2;
    auto* units = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
    if (text)
        std::memcpy(units, text, length * 2);
    else
        std::memset(units, 0, length * 2);
    units[length] = 0;
    return units;
}

ULMARO_COM_EXPORT void SysFreeString(BSTR text)
{
    if (text)
        std::free(header(text));
}

ULMARO_COM_EXPORT UINT SysStringByteLen(BSTR text)
{
    return text ? *header(text) : 0;
}
ULMARO_COM_EXPORT UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / 2;
}
