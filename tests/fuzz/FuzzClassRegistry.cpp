// SPDX-License-Identifier: LGPL-2.1-or-later
// The class-registry reader on arbitrary bytes; what it accepts, it writes back and
// reads again to the same keys.
#include <ulmaro/ClassRegistry.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const auto registry = ulmaro::com::ClassRegistry::parse(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!registry)
        return 0;
    const QByteArray written = registry->serialise();
    const auto again = ulmaro::com::ClassRegistry::parse(written, &error);
    if (!again || again->serialise() != written)
        std::abort();
    return 0;
}
