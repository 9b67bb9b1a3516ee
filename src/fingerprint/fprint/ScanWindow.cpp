// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ScanWindow.h"

#include "HelperClient.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ulmaro::fprint {

namespace {

// Runs one attempt as a nested event loop that turns the helper's messages into a single
// ScanOutcome. The lambdas for messages, the helper's end and the time limit share the locals
// outcome and over, and the first to call finish settles the result and closes the window.
// Connections are made before the helper is told to start, and are cut again before the attempt is
// cancelled or the outcome returned.
const QString placeFinger = u"Place your finger on the reader"_s;

// The marker for an untold score would turn into -1 as an int, so it becomes an empty optional
// first.
std::optional<int> scoreOf(std::uint32_t told)
{
    return told == wire::unknownScore ? std::nullopt : std::optional<int>(int(told));
}

} // namespace

// Blocks until the attempt is over, though the host's events still run. For Enrol the threshold is
// ignored.
ScanOutcome scanInWindow(HelperClient& helper, const QString& caption, ScanPurpose purpose,
                         int threshold, int timeoutSeconds)
{
    QDialog window;
    window.setObjectName(u"ThumbGateReader"_s);
    window.setWindowTitle(caption);
    window.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&window);
    auto* prompt = new QLabel(placeFinger);
    prompt->setObjectName(u"lblPrompt"_s);
    prompt->setWordWrap(true);
    prompt->setMinimumWidth(280);
    layout->addWidget(prompt);
    auto* cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cmdCancel"_s);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);

    ScanOutcome outcome;
    outcome.kind = ScanOutcome::Kind::Cancelled; // Cancel, Esc, or closed by hand
    bool over = false;
    // A second ending is ignored, so a time-out that comes after a match cannot overwrite it.
    auto finish = [&](ScanOutcome::Kind kind) {
        if (over)
            return;
        over = true;
        outcome.kind = kind;
        window.accept();
    };

    QObject::connect(&helper, &HelperClient::received, &window, [&](const QByteArray& m) {
        wire::Reader message(std::string_view(m.constData(), std::size_t(m.size())));
        switch (message.type()) {
        case wire::armed:
            break;
        case wire::prompt:
            prompt->setText(QString::fromUtf8(message.bytes()));
            break;
        case wire::progress: {
            // The two reads are in one declaration because its initialisers run left to right; as
            // function arguments their order would be open.
            const std::uint32_t done = message.number(), needed = message.number();
            prompt->setText(
                u"%1 of %2 touches taken. Lift the finger, then place it again."_s.arg(done).arg(
                    needed));
            break;
        }
        case wire::matched:
            outcome.employeeId = QString::fromUtf8(message.bytes());
            outcome.score = scoreOf(message.number());
            finish(ScanOutcome::Kind::Identified);
            break;
        case wire::noMatch:
            // Here the score comes before the text, the reverse of matched; the reads must follow
            // the order in which the helper wrote the fields.
            outcome.score = scoreOf(message.number());
            outcome.text = QString::fromUtf8(message.bytes());
            finish(ScanOutcome::Kind::NotIdentified);
            break;
        case wire::enrolled: {
            const std::string_view print = message.bytes(); // read once: reading moves on
            outcome.stored = QByteArray(print.data(), qsizetype(print.size()));
            finish(ScanOutcome::Kind::Enrolled);
            break;
        }
        case wire::cancelled:
            break; // the window has closed already
        case wire::failed: {
            const auto kind = wire::Failure(message.number());
            outcome.text = QString::fromUtf8(message.bytes());
            if (kind == wire::Failure::TooHot) {
                // Said plainly, and the attempt is over without an error.
                over = true;
                // Set without finish, so the window stays open to show the text. The button still
                // rejects the dialog, which leaves this kind in place.
                outcome.kind = ScanOutcome::Kind::TooHot;
                outcome.text = u"The fingerprint reader has switched itself off because it "
                               "is too hot. Wait a few minutes, or sign in with your password."_s;
                prompt->setText(outcome.text);
                cancel->setText(u"Close"_s);
                return;
            }
            if (kind == wire::Failure::Removed)
                helper.stop(outcome.text);
            finish(ScanOutcome::Kind::Failed);
            break;
        }
        default:
            break;
        }
    });
    QObject::connect(&helper, &HelperClient::ended, &window, [&](const QString& why) {
        outcome.text = why;
        finish(ScanOutcome::Kind::Failed);
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &window, [&] {
        // After TooHot, finish would return at once because over is set, so the limit closes the
        // window directly and the kind is kept.
        if (outcome.kind == ScanOutcome::Kind::TooHot)
            return window.reject();
        finish(ScanOutcome::Kind::TimedOut);
    });
    limit.start(timeoutSeconds * 1000);

    const bool started =
        purpose == ScanPurpose::Enrol
            ? helper.start(wire::Writer(wire::enrol))
            : helper.start(wire::Writer(wire::identify).number(std::uint32_t(threshold)));
    // The window has not been shown yet, so the failure goes straight back to the caller.
    if (!started) {
        outcome.kind = ScanOutcome::Kind::Failed;
        outcome.text = u"The fingerprint reader's helper is not running."_s;
        return outcome;
    }
    window.exec();
    // From here the helper's late messages no longer reach lambdas that refer to this function's
    // locals.
    QObject::disconnect(&helper, nullptr, &window, nullptr);
    // These two endings come from this side, so the helper may still be capturing or matching and
    // has to be told.
    if (outcome.kind == ScanOutcome::Kind::Cancelled || outcome.kind == ScanOutcome::Kind::TimedOut)
        helper.cancelAttempt();
    return outcome;
}

} // namespace ulmaro::fprint
