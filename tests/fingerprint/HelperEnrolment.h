// SPDX-License-Identifier: LGPL-2.1-or-later
// One finger enrolled through a reader helper from touches of a fixture image, fed to its
// virtual image device as it asks for them: the print as the helper serialised it, or
// empty when the enrolment failed.
#pragma once

#include "VirtualFinger.h"

#include "fingerprint/fprint/HelperClient.h"

#include <QEventLoop>
#include <QTimer>

namespace ulmaro::test {

inline QByteArray enrolThroughHelper(fprint::HelperClient& helper, VirtualFinger& finger,
                                     const char* image, int firstTouch = 0)
{
    namespace wire = fprint::wire;
    QByteArray stored;
    int next = firstTouch;
    QEventLoop loop;
    QObject::connect(&helper, &fprint::HelperClient::received, &loop, [&](const QByteArray& m) {
        wire::Reader reader(std::string_view(m.constData(), size_t(m.size())));
        switch (reader.type()) {
        case wire::progress:
            // The last touch's progress comes before the print: no touch more then.
            if (reader.number() == reader.number())
                break;
            [[fallthrough]];
        case wire::prompt:
        case wire::armed:
            if (next == firstTouch || reader.type() != wire::armed)
                finger.place(touchOf(image, next++));
            break;
        case wire::enrolled: {
            const std::string_view bytes = reader.bytes();
            stored = QByteArray(bytes.data(), qsizetype(bytes.size()));
            loop.quit();
            break;
        }
        default:
            loop.quit();
        }
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    helper.start(wire::Writer(wire::enrol));
    loop.exec();
    return stored;
}

} // namespace ulmaro::test
