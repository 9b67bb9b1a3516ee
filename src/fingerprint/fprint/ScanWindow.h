// SPDX-License-Identifier: LGPL-2.1-or-later
// One attempt at the reader in a small modal window of its own: the caller's caption as
// its title, "Place your finger on the reader", libfprint's retry prompts and a Cancel
// button. Its own event loop keeps the host's windows painting; a time-out ends it.
#pragma once

#include <QString>

#include <optional>

namespace ulmaro::fprint {

class HelperClient;

struct ScanOutcome
{
    enum class Kind {
        Identified,    // employeeId, score
        NotIdentified, // score: the best one seen
        Cancelled,     // Cancel, Esc or the window closed
        TimedOut,
        TooHot,   // the reader cut itself off; text says so
        Enrolled, // stored: the new print
        Failed,   // text: the reader, its driver or its helper failed
    };
    Kind kind = Kind::Failed;
    QString employeeId;
    std::optional<int> score; // when libfprint told it
    QByteArray stored;
    QString text;
};

enum class ScanPurpose { Identify, Enrol };

// The helper must be ready. For Identify the threshold is the score to reach.
ScanOutcome scanInWindow(HelperClient& helper, const QString& caption, ScanPurpose purpose,
                         int threshold, int timeoutSeconds);

} // namespace ulmaro::fprint
