// SPDX-License-Identifier: LGPL-2.1-or-later
// The reader's helper and libfprint's own identify side by side over one gallery: the four
// fixture fingers, enrolled through the helper from five touches each, spread among prints
// of random minutiae. The helper identifies through its pre-filter and its matchers;
// libfprint's identify runs here, in this process, on a virtual image device of its own.
// Both are fed the same touch and timed from the image to the answer.
#pragma once

#include "VirtualFinger.h"
#include "fingerprint/fprint/Wire.h"
#include "fingerprint/fprint/helper/PrintData.h"

#include <fprint.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

// Times two ways of identifying a finger over identical prints. prepare() has to succeed first: it
// opens a device in this process, starts the helper as a child, enrols the fixture fingers through
// it and hands the finished gallery to both sides. After that a touch can be given to
// helperIdentifies, helperCancels or libfprintIdentifies. The helper is spoken to over one socket,
// with next() as the only reader, so each request must have its replies read before another is
// sent. The in-process side gets its touches from a queue, emptied by a callback while libfprint
// waits.
extern char** environ;

namespace ulmaro::test {

// The names serve twice: as the image to touch with and as the employee name in the gallery.
inline const char* const fixtureFingers[] = {"whorl", "loop-right", "arch", "tented_arch"};

class MatcherComparison
{
public:
    struct Answer
    {
        std::string employee; // empty: no one
        // Stays 0 when the helper refused to start identifying, so no time was taken.
        double ms = 0;
    };

    MatcherComparison() : m_base(QFile::encodeName(m_dir.filePath(QStringLiteral("baseline")))) {}
    ~MatcherComparison()
    {
        if (m_gallery)
            g_ptr_array_unref(m_gallery);
        // The guard matters: kill with -1 would signal every process this user may signal. The
        // wait afterwards collects the child, so no zombie stays behind.
        if (m_helper > 0) {
            kill(m_helper, SIGKILL);
            waitpid(m_helper, nullptr, 0);
        }
    }

    // The gallery of this many prints, the fingers named by their image.
    bool prepare(int prints, const std::string& helperProgram, std::string* why)
    {
        // Writing to a helper that has died then returns an error instead of ending this process.
        signal(SIGPIPE, SIG_IGN);
        // Must be set before the context is made, as libfprint creates its virtual device from
        // this variable when it looks for devices.
        qputenv("FP_VIRTUAL_IMAGE", QFile::encodeName(m_dir.filePath(QStringLiteral("baseline"))));
        FpContext* context = fp_context_new();
        GPtrArray* devices = fp_context_get_devices(context);
        for (guint i = 0; devices && i < devices->len; ++i)
            if (std::string(fp_device_get_driver(FP_DEVICE(devices->pdata[i]))) == "virtual_image")
                m_device = FP_DEVICE(devices->pdata[i]);
        if (!m_device || !fp_device_open_sync(m_device, nullptr, nullptr)) {
            *why = "no virtual image device";
            return false;
        }
        g_signal_connect(m_device, "notify::finger-status", G_CALLBACK(&MatcherComparison::needed),
                         this);

        std::vector<std::pair<std::string, std::string>> gallery; // employee, stored
        // A fixed seed gives the same random prints on each run, so timings can be compared.
        std::mt19937 random(20261225);
        // Leaves room for the four fingers: for 100 prints this makes R0 to R95.
        for (int i = 0; i < prints - 4; ++i)
            gallery.emplace_back(std::string(1, 'R').append(std::to_string(i)),
                                 fprint::printOf(randomScans(random), "virtual_image", "0"));

        // The helper inherits this through the environment, so it has to change before the start.
        // The device opened above keeps its own path, and the two sides never share a touch.
        qputenv("FP_VIRTUAL_IMAGE", QFile::encodeName(m_dir.filePath(QStringLiteral("reader"))));
        m_readerFinger.emplace();
        if (!startHelper(helperProgram) || next().front() != fprint::wire::ready) {
            *why = "the helper did not start";
            return false;
        }
        for (int f = 0; f < 4; ++f) {
            const std::string stored = enrol(fixtureFingers[f]);
            if (stored.empty()) {
                *why = std::string("the enrolment of ") + fixtureFingers[f] + " failed";
                return false;
            }
            // Spreads the fingers evenly: with 100 prints they land at 12, 37, 62 and 87. Going
            // upwards, a later insertion does not move an earlier finger. The minimum keeps the
            // position within the list built so far.
            const std::size_t at = std::size_t(prints) * std::size_t(2 * f + 1) / 8;
            gallery.insert(gallery.begin() + std::ptrdiff_t(std::min(at, gallery.size())),
                           {fixtureFingers[f], stored});
        }
        // The array releases its prints when it is freed, so the destructor has only the array to
        // let go.
        m_gallery = g_ptr_array_new_with_free_func(g_object_unref);
        for (const auto& [employee, stored] : gallery) {
            FpPrint* print = fp_print_deserialize(reinterpret_cast<const guchar*>(stored.data()),
                                                  stored.size(), nullptr);
            g_ptr_array_add(m_gallery, print);
            // Keyed by address, because identify answers with a print object and not with a name.
            m_owner[print] = employee;
        }
        // Sent in the same order as the array above, so neither side has a shorter way to a given
        // finger.
        fprint::wire::Writer(fprint::wire::galleryBegin).send(m_fd);
        for (const auto& [employee, stored] : gallery)
            fprint::wire::Writer(fprint::wire::galleryEntry)
                .bytes(employee)
                .number(2)
                .bytes(stored)
                .send(m_fd);
        return true;
    }

    Answer helperIdentifies(const QByteArray& touch, int threshold = 40)
    {
        Answer answer;
        fprint::wire::Writer(fprint::wire::identify).number(std::uint32_t(threshold)).send(m_fd);
        if (next().front() != fprint::wire::armed)
            return answer;
        // Started only once the helper is armed, so its preparation is not counted.
        const auto start = Clock::now();
        m_readerFinger->send(touch);
        const std::string reply = next();
        answer.ms = since(start);
        fprint::wire::Reader reader(reply);
        // Any other reply, a failure included, leaves the employee empty but keeps the time.
        if (reader.type() == fprint::wire::matched)
            answer.employee = std::string(reader.bytes());
        return answer;
    }

    // From a cancel sent while the helper matches the touch to its answer; false in
    // cancelled when the helper had answered first.
    double helperCancels(const QByteArray& touch, bool* cancelled)
    {
        // If the helper does not arm, the result is 0 and cancelled is not written.
        fprint::wire::Writer(fprint::wire::identify).number(40).send(m_fd);
        if (next().front() != fprint::wire::armed)
            return 0;
        m_readerFinger->send(touch);
        usleep(30000); // the capture is over, the matching under way
        // Taken after the pause, so the result is the cancel's own delay and not the capture time.
        const auto start = Clock::now();
        fprint::wire::Writer(fprint::wire::cancel).send(m_fd);
        *cancelled = next().front() == fprint::wire::cancelled;
        return since(start);
    }

    Answer libfprintIdentifies(const QByteArray& touch)
    {
        Answer answer;
        // Queued before the call, which blocks until it has an answer; needed() sends the touch
        // from inside it.
        m_queue.push_back(touch);
        FpPrint* match = nullptr;
        const auto start = Clock::now();
        fp_device_identify_sync(m_device, m_gallery, nullptr, nullptr, nullptr, &match, nullptr,
                                nullptr);
        answer.ms = since(start);
        // Lifted after the time is taken, so that the next identify finds no finger on the reader.
        m_base.lift();
        if (match) {
            // Looked up before the reference is given back.
            answer.employee = m_owner[match];
            g_object_unref(match);
        }
        return answer;
    }

private:
    using Clock = std::chrono::steady_clock;
    static double since(Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    static std::vector<fprint::Scan> randomScans(std::mt19937& random)
    {
        // Five scans of 35 to 60 points, drawn independently, so even the scans of one print do
        // not resemble each other.
        std::uniform_int_distribution<int> count(35, 60), x(10, 190), y(10, 174), angle(-179, 180);
        std::vector<fprint::Scan> scans(5);
        for (fprint::Scan& scan : scans) {
            const int n = count(random);
            for (int i = 0; i < n; ++i)
                scan.push_back({x(random), y(random), angle(random)});
        }
        return scans;
    }

    // libfprint's device here takes the next touch as soon as it waits for one.
    static void needed(FpDevice* device, GParamSpec*, gpointer data)
    {
        auto* self = static_cast<MatcherComparison*>(data);
        // The status is a set of flags, so the bit is tested instead of comparing the whole value.
        // With an empty queue nothing is sent.
        if ((fp_device_get_finger_status(device) & FP_FINGER_STATUS_NEEDED) &&
            !self->m_queue.empty()) {
            // One touch is used up per request; leaving it in the queue would feed it to the next
            // identify as well.
            self->m_base.send(self->m_queue.front());
            self->m_queue.erase(self->m_queue.begin());
        }
    }

    bool startHelper(const std::string& program)
    {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("reader"),
                        const_cast<char*>("--allow-virtual"), nullptr};
        if (!fprint::wire::spawnWithSocket(program.c_str(), argv, environ, &m_helper, &m_fd))
            return false;
        // Read here as they come, waiting.
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }

    // The helper's next message but the heartbeat; empty when it is gone.
    std::string next()
    {
        for (;;) {
            // Hands out what is already complete before reading more, since one read may bring
            // several messages or only part of one.
            while (auto message = m_framer.next())
                if (message->front() != fprint::wire::alive)
                    return *message;
            char chunk[65536];
            const ssize_t got = read(m_fd, chunk, sizeof chunk);
            // End of stream and read errors give a single zero byte, not an empty string, because
            // callers look at front() without checking the length.
            if (got <= 0)
                return std::string(1, '\0');
            m_framer.append(chunk, std::size_t(got));
        }
    }

    std::string enrol(const char* finger)
    {
        fprint::wire::Writer(fprint::wire::enrol).send(m_fd);
        int touch = 0;
        for (;;) {
            const std::string message = next();
            fprint::wire::Reader reader(message);
            switch (reader.type()) {
            case fprint::wire::enrolled:
                return std::string(reader.bytes());
            case fprint::wire::progress:
                // Each call reads the next number, so this compares two different ones, the
                // touches done and the touches wanted: 2 and 5 go on to another touch, 5 and 5 do
                // not.
                if (reader.number() == reader.number())
                    break; // the last touch is in
                [[fallthrough]];
            case fprint::wire::armed:
            case fprint::wire::prompt:
                // Arming triggers only the first touch. Later ones follow progress or a prompt, so
                // arming again does not place a finger twice.
                if (touch == 0 || reader.type() != fprint::wire::armed)
                    m_readerFinger->place(touchOf(finger, touch++));
                break;
            default:
                return std::string();
            }
        }
    }

    // Must stay ahead of m_base, whose constructor argument is a path in this folder; members are
    // initialised in the order of declaration.
    QTemporaryDir m_dir;
    VirtualFinger m_base;
    std::optional<VirtualFinger> m_readerFinger;
    std::vector<QByteArray> m_queue;
    FpDevice* m_device = nullptr;
    GPtrArray* m_gallery = nullptr;
    std::map<FpPrint*, std::string> m_owner;
    pid_t m_helper = -1;
    int m_fd = -1;
    fprint::wire::Framer m_framer;
};

} // namespace ulmaro::test
