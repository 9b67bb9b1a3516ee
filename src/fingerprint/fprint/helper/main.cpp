// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-fprint: the reader plugin's helper. It owns libfprint, and with it GLib's default
// main context and libgusb, so that none of them runs in a host's GUI thread and a driver
// that hangs or crashes takes only this process down. It talks to the plugin on fd 3.
//
//   ulmaro-fprint reader [--allow-virtual]   the reader: captures, enrols, decides
//   ulmaro-fprint matcher                    scores one captured image against the gallery
//
// The reader captures the image and hands it to its matchers (as many as there are cores,
// up to two). Each matcher keeps the whole gallery and a virtual image device of its own
// on a private socket, through which libfprint's own matcher scores the image: first
// with no gallery, which gives the probe's minutiae, then against the few prints the
// pre-filter ranks first. The matchers are processes, so a cancel ends them at once.
#include "PrintData.h"

#include "fingerprint/fprint/MatchDecision.h"
#include "fingerprint/fprint/PreFilter.h"
#include "fingerprint/fprint/Wire.h"

#include <fprint.h>
#include <glib-unix.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Plays two roles from one executable, each on a single thread. The reader runs a GLib main loop
// whose callbacks move a phase from capture to matching and back to idle; the matcher is a plain
// loop that blocks on its socket and answers one message after another. A captured image goes to
// each matcher with a share number, each scores its own part of the same ranking, and the reader
// merges the findings before it decides. The reader also keeps the gallery's messages as they
// came, so that a matcher started later can be given the same gallery before its first image.
extern char** environ;

using namespace ulmaro::fprint;

namespace {

// Both roles find their starter here: spawnWithSocket puts the child's end of the socket pair on
// this number.
constexpr int parentFd = 3;
// Prints (not touches) that the pre-filter lets through to libfprint's matcher.
constexpr std::size_t candidatePrints = 10;

// Swallows log output. The matcher's handler for libfprint-print is registered for that domain, so
// the score lines still get through.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void sendFailure(int fd, wire::Failure kind, const std::string& text)
{
    wire::Writer(wire::failed).number(std::uint32_t(kind)).bytes(text).send(fd);
}

// Error codes have a meaning only within their domain, so the domain is compared first. Everything
// but a removed or overheated reader is General.
wire::Failure failureOf(const GError* error)
{
    if (error->domain == FP_DEVICE_ERROR) {
        if (error->code == FP_DEVICE_ERROR_REMOVED)
            return wire::Failure::Removed;
        if (error->code == FP_DEVICE_ERROR_TOO_HOT)
            return wire::Failure::TooHot;
    }
    return wire::Failure::General;
}

// ---------------------------------------------------------------------------------------
// The matcher.

// A stored touch: its minutiae and signature at once, libfprint's print of it only when
// the pre-filter lets it through (reading thousands of them would hold up the first scan).
struct StoredScan
{
    Scan minutiae;
    Signature signature;
    // Mutable because Matcher::printOf fills it through a const scan. It holds one reference,
    // which Matcher::clear gives back.
    mutable FpPrint* print = nullptr;
};

// One gallery entry. Several entries may name the same employee, and the findings are kept by
// employee, not by entry.
struct StoredPrint
{
    std::string employee;
    std::vector<StoredScan> scans;
};

// Holds the gallery and the virtual device for the life of the process. GLib callbacks keep its
// address, so it must stay where it is from start to stop.
class Matcher
{
public:
    // False leaves things half set up; runMatcher calls stop in that case too.
    bool start()
    {
        // mkdtemp replaces the six X in place, so this has to be a writable array.
        char folder[] = "/tmp/ulmaro-fprint-XXXXXX";
        if (!mkdtemp(folder))
            return false;
        m_folder = folder;
        m_socketPath = m_folder + "/image";
        // Only this process's own device, whatever the environment held.
        setenv("FP_VIRTUAL_IMAGE", m_socketPath.c_str(), 1);
        unsetenv("FP_VIRTUAL_DEVICE");
        unsetenv("FP_VIRTUAL_DEVICE_STORAGE");
        // The environment has to be ready before this, because the virtual driver is found through
        // it when the devices are listed.
        m_context = fp_context_new();
        GPtrArray* devices = fp_context_get_devices(m_context);
        for (guint i = 0; devices && i < devices->len; ++i) {
            auto* device = FP_DEVICE(g_ptr_array_index(devices, i));
            if (std::strcmp(fp_device_get_driver(device), "virtual_image") == 0)
                m_device = device;
        }
        if (!m_device || !fp_device_open_sync(m_device, nullptr, nullptr))
            return false;
        // Without this signal no image would reach the device, and identify would go on waiting
        // for a finger.
        g_signal_connect(m_device, "notify::finger-status", G_CALLBACK(&Matcher::fingerStatus),
                         this);
        g_log_set_handler("libfprint-print", GLogLevelFlags(G_LOG_LEVEL_DEBUG | G_LOG_FLAG_FATAL),
                          &Matcher::logged, this);
        return true;
    }

    // Also fits a start that failed early: with empty paths, unlink and rmdir fail without effect.
    // The socket goes first, as rmdir needs an empty folder.
    void stop()
    {
        if (m_device)
            fp_device_close_sync(m_device, nullptr, nullptr);
        unlink(m_socketPath.c_str());
        rmdir(m_folder.c_str());
    }

    // Gallery messages get no answer. A score message is answered before the next message is
    // handled, so the gallery cannot change during a comparison.
    void handle(wire::Reader& message, int fd)
    {
        switch (message.type()) {
        case wire::galleryBegin:
            clear();
            break;
        case wire::galleryEntry: {
            StoredPrint print{std::string(message.bytes()), {}};
            message.number(); // the finger: not needed to score
            const auto scans = scansOf(message.bytes());
            if (!message.ok() || !scans)
                break; // not a minutiae print: it cannot match
            // The signature is worked out once here, so that ranking a probe later costs one
            // likeness call for each touch.
            for (const Scan& scan : *scans)
                print.scans.push_back({scan, Signature::ofStored(scan)});
            m_prints.push_back(std::move(print));
            break;
        }
        case wire::score: {
            const std::uint32_t width = message.number(), height = message.number();
            const std::string_view pixels = message.bytes();
            const std::uint32_t threshold = message.number();
            const std::uint32_t share = message.number(), shares = message.number();
            // The product is taken in size_t: in 32 bits, 65536 by 65536 would wrap to 0 and agree
            // with an empty image. With shares at 0 the loop in answer would not advance.
            if (!message.ok() || std::size_t(width) * height != pixels.size() || shares == 0)
                return sendFailure(fd, wire::Failure::Protocol, "a malformed image");
            setImage(width, height, pixels);
            answer(fd, int(threshold), share, shares);
            break;
        }
        default:
            sendFailure(fd, wire::Failure::Protocol, "an unknown message");
        }
    }

private:
    // StoredScan has no destructor, so the prints must be given back before the vector drops their
    // pointers.
    void clear()
    {
        for (StoredPrint& print : m_prints)
            for (StoredScan& scan : print.scans)
                if (scan.print)
                    g_object_unref(scan.print);
        m_prints.clear();
    }

    // Builds the byte stream that fingerStatus writes: width, height, then the pixels. An image of
    // 256 by 360 takes 8 + 92160 = 92168 bytes.
    void setImage(std::uint32_t width, std::uint32_t height, std::string_view pixels)
    {
        m_image.assign(reinterpret_cast<const char*>(&width), 4);
        m_image.append(reinterpret_cast<const char*>(&height), 4);
        m_image.append(pixels);
    }

    // One run of libfprint's identify on the image: its answer, and the score lines it
    // logged meanwhile.
    struct Run
    {
        bool ok = false;
        // No reference comes with it; it serves to find the entry's place in the gallery.
        FpPrint* match = nullptr; // one of the gallery's
        FpPrint* probe = nullptr; // owned
        std::vector<ScoreLine> lines;
    };
    // Makes one synchronous pass. The call runs the main context while it waits, and so
    // fingerStatus and logged are called from inside it. An empty gallery still yields the probe.
    Run identify(const std::vector<FpPrint*>& gallery)
    {
        Run run;
        GPtrArray* prints = g_ptr_array_new();
        for (FpPrint* print : gallery)
            g_ptr_array_add(prints, print);
        // Points into a local, so it is set to null again before run is returned.
        m_lines = &run.lines;
        // Lets fingerStatus deliver the image once more; each pass needs its own delivery.
        m_fed = false;
        run.ok = fp_device_identify_sync(m_device, prints, nullptr, nullptr, nullptr, &run.match,
                                         &run.probe, nullptr);
        m_lines = nullptr;
        // The image's connection is kept until the pass is over and closed here.
        if (m_feed >= 0)
            close(m_feed);
        m_feed = -1;
        g_ptr_array_unref(prints);
        if (run.match)
            g_object_unref(run.match); // the gallery still holds it
        return run;
    }

    // Works in two stages: one pass without a gallery to get the probe's minutiae, then passes
    // over this matcher's share of the likeliest prints.
    void answer(int fd, int threshold, std::uint32_t share, std::uint32_t shares)
    {
        Run first = identify({});
        std::optional<std::vector<Scan>> probe;
        if (first.ok && first.probe) {
            guchar* data = nullptr;
            gsize size = 0;
            if (fp_print_serialize(first.probe, &data, &size, nullptr)) {
                // scansOf copies the minutiae out, so the serialised data can be freed at once.
                probe = scansOf(std::string_view(reinterpret_cast<const char*>(data), size));
                g_free(data);
            }
            g_object_unref(first.probe);
        }
        Findings findings;
        if (!probe || probe->empty())
            return sendFindings(fd, findings); // nothing to compare: no one
        // The probe comes from one image, so its first touch is the one compared.
        const Signature signature = Signature::ofProbe(probe->front());

        // Each print ranked by its likest touch, its touches likest first.
        struct Ranked
        {
            int likeness;
            // Points into m_prints, which stays unchanged while answer runs.
            const StoredPrint* print;
            std::vector<std::pair<int, const StoredScan*>> scans;
        };
        std::vector<Ranked> ranked;
        for (const StoredPrint& print : m_prints) {
            // Starting at -1 places a print without touches below one whose likeness is 0.
            Ranked r{-1, &print, {}};
            for (const StoredScan& scan : print.scans) {
                const int likeness = Signature::likeness(signature, scan.signature);
                r.scans.emplace_back(likeness, &scan);
                r.likeness = std::max(r.likeness, likeness);
            }
            std::sort(r.scans.begin(), r.scans.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            ranked.push_back(std::move(r));
        }
        const std::size_t take = std::min(candidatePrints, ranked.size());
        // Only the first take places are put in order. Each matcher ranks the same gallery with
        // the same code, so their shares fit together without talking to each other.
        std::partial_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(take), ranked.end(),
                          [](const Ranked& a, const Ranked& b) { return a.likeness > b.likeness; });

        struct Candidate
        {
            const std::string* employee;
            FpPrint* print;
        };
        std::vector<Candidate> rest;
        // With ten candidates and two shares, share 0 takes places 0, 2, 4, 6 and 8, and share 1
        // takes 1, 3, 5, 7 and 9. Both get likely prints that way.
        for (std::size_t i = share; i < take; i += shares)
            for (const auto& scan : ranked[i].scans)
                if (FpPrint* print = printOf(*scan.second))
                    rest.push_back({&ranked[i].print->employee, print});

        // libfprint stops at the first touch that reaches its own threshold: run it again
        // on what follows until none does. An employee settled at ours needs no more runs,
        // and without scores a stricter threshold needs none at all.
        while (!rest.empty()) {
            // gallery and told.owners are filled side by side, so one index names a touch and its
            // employee.
            std::vector<FpPrint*> gallery;
            IdentifyRun told;
            for (const Candidate& c : rest) {
                gallery.push_back(c.print);
                told.owners.push_back(*c.employee);
            }
            Run run = identify(gallery);
            if (run.probe)
                g_object_unref(run.probe);
            told.ok = run.ok;
            told.lines = std::move(run.lines);
            // The match is one of the pointers passed in, so comparing addresses gives its index.
            if (run.match)
                told.matched = std::size_t(std::find(gallery.begin(), gallery.end(), run.match) -
                                           gallery.begin());
            findings.add(told);
            // Three things end the loop: a failed pass, a pass without a match, and a threshold
            // above libfprint's while the scores cannot be known.
            if (!findings.complete || !told.matched ||
                (threshold > libfprintThreshold && !findings.scoresKnown()))
                break;
            // Touches up to and including the match have had their turn. With six left and a match
            // at index 2, three go and three stay. At least one goes each time, so the loop ends.
            rest.erase(rest.begin(),
                       rest.begin() + std::ptrdiff_t(std::min(*told.matched + 1, rest.size())));
            std::erase_if(
                rest, [&](const Candidate& c) { return findings.settled(*c.employee, threshold); });
        }
        sendFindings(fd, findings);
    }

    // The fields must stay in the order findingsOf reads them. The employees have no count in
    // front; they run to the end of the message.
    static void sendFindings(int fd, const Findings& findings)
    {
        wire::Writer reply(wire::scores);
        reply.number(findings.compared)
            .number(findings.complete ? 1 : 0)
            .bytes(findings.scoresProblem);
        for (const auto& [employee, found] : findings.employees)
            reply.bytes(employee).number(found.reached ? 1 : 0).number(std::uint32_t(found.best));
        reply.send(fd);
    }

    // Builds the print on first use and keeps it for later images. It is made out to this
    // matcher's own device, whichever reader enrolled it. A null result is left out by the caller.
    FpPrint* printOf(const StoredScan& scan)
    {
        if (!scan.print) {
            const std::string one = ulmaro::fprint::printOf(
                {scan.minutiae}, fp_device_get_driver(m_device), fp_device_get_device_id(m_device));
            scan.print = fp_print_deserialize(reinterpret_cast<const guchar*>(one.data()),
                                              one.size(), nullptr);
        }
        return scan.print;
    }

    // The image goes to the device as soon as it waits for a finger.
    static void fingerStatus(FpDevice* device, GParamSpec*, gpointer self)
    {
        auto* matcher = static_cast<Matcher*>(self);
        // The status can change several times in one pass; m_fed keeps the image from being sent
        // twice.
        if (matcher->m_fed || !(fp_device_get_finger_status(device) & FP_FINGER_STATUS_NEEDED))
            return;
        matcher->m_fed = true;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path stays terminated.
        std::strncpy(address.sun_path, matcher->m_socketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return;
        }
        std::size_t done = 0;
        while (done < matcher->m_image.size()) {
            const ssize_t sent =
                write(fd, matcher->m_image.data() + done, matcher->m_image.size() - done);
            if (sent <= 0 && errno != EINTR)
                break;
            done += sent > 0 ? std::size_t(sent) : 0;
        }
        // Handed to identify, which closes it when the pass is over.
        matcher->m_feed = fd;
    }

    // libfprint 1.94 says each score it computes in its debug log; nothing else tells it.
    // Whether the lines can be trusted is decided against identify's answer.
    static void logged(const gchar*, GLogLevelFlags, const gchar* text, gpointer self)
    {
        auto* matcher = static_cast<Matcher*>(self);
        ScoreLine line;
        // A line such as "score 57/40" gives score 57 and threshold 40. Text of another form, or a
        // line outside a pass, is dropped.
        if (matcher->m_lines && std::sscanf(text, "score %d/%d", &line.score, &line.threshold) == 2)
            matcher->m_lines->push_back(line);
    }

    std::string m_folder;
    std::string m_socketPath;
    FpContext* m_context = nullptr;
    // Borrowed from the context's device list, so m_context has to stay alive with it.
    FpDevice* m_device = nullptr;
    std::vector<StoredPrint> m_prints;
    std::string m_image;
    bool m_fed = false;
    // The open image connection, or -1 when there is none.
    int m_feed = -1;
    std::vector<ScoreLine>* m_lines = nullptr;
};

// Reads and answers until the reader closes its end. Messages that arrive during a comparison wait
// in the socket.
int runMatcher()
{
    Matcher matcher;
    // After the failure message the process ends, and the closed socket is what the reader acts
    // on.
    if (!matcher.start()) {
        sendFailure(parentFd, wire::Failure::General, "libfprint's matcher could not start");
        matcher.stop();
        return 1;
    }
    wire::Framer framer;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(parentFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        framer.append(chunk, std::size_t(got));
        // One read can bring several messages or part of one, so whole ones are taken until none
        // is left.
        while (auto message = framer.next()) {
            wire::Reader reader(*message);
            matcher.handle(reader, parentFd);
        }
        if (framer.broken())
            break;
    }
    matcher.stop();
    return 0;
}

// ---------------------------------------------------------------------------------------
// The reader.

// A matcher's findings as it sent them; a message cut short counts as a failed run.
Findings findingsOf(wire::Reader& message)
{
    Findings findings;
    findings.compared = message.number();
    findings.complete = message.number() == 1;
    findings.scoresProblem = std::string(message.bytes());
    // Both tests are needed: a failed read can leave bytes over, and atEnd alone would then keep
    // the loop going.
    while (!message.atEnd() && message.ok()) {
        const std::string employee(message.bytes());
        Findings::Employee found;
        found.reached = message.number() == 1;
        found.best = int(message.number());
        // An entry cut off in the middle is not stored.
        if (message.ok())
            findings.employees[employee] = found;
    }
    findings.complete = findings.complete && message.ok();
    return findings;
}

// The initial values mean "not running", and stopMatcher brings back every one except the framer,
// which startMatcher renews.
struct MatcherProcess
{
    pid_t pid = -1;
    int fd = -1;
    guint watch = 0;
    wire::Framer framer;
    // What it has yet to read: written as it reads, so that a gallery of thousands never
    // holds up this loop (and its heartbeat, and a cancel).
    std::string unsent;
    // Counts what has gone out, so that a partial write need not shift the rest of the buffer.
    std::size_t sentOfUnsent = 0;
    guint writeWatch = 0;
};

// Everything here runs on the main loop's thread, so the callbacks need no locks; each gets this
// object as its data pointer.
class ReaderHelper
{
public:
    ReaderHelper(bool allowVirtual, std::string self) : m_allowVirtual(allowVirtual), m_self(self)
    {
        // sysconf gives -1 when it cannot tell, and that ends in a single matcher.
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        m_matchers.resize(cores > 1 ? 2 : 1);
    }

    // Returns when the plugin hangs up or a send to it fails. The loop object is made first
    // because send may need to quit it.
    int run()
    {
        m_loop = g_main_loop_new(nullptr, FALSE);
        // readInto reads until the socket says it would block; on a blocking descriptor it would
        // hang there.
        g_unix_set_fd_nonblocking(parentFd, TRUE, nullptr);
        g_unix_fd_add(parentFd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      &ReaderHelper::fromPlugin, this);
        g_timeout_add(500, &ReaderHelper::heartbeat, this);
        openDevice();
        g_main_loop_run(m_loop);
        stopMatchers();
        return 0;
    }

private:
    // Starting lasts until the device is open or has failed. A scan goes from Capturing to
    // Matching to Idle, an enrolment from Enrolling to Idle.
    enum class Phase { Starting, Idle, Capturing, Matching, Enrolling };

    void send(const wire::Writer& message)
    {
        if (!message.send(parentFd))
            g_main_loop_quit(m_loop);
    }
    // Leaves the phase alone; a caller whose attempt is over sets Idle itself.
    void fail(wire::Failure kind, const std::string& text)
    {
        send(wire::Writer(wire::failed).number(std::uint32_t(kind)).bytes(text));
    }

    // Takes the first suitable device and opens it without waiting; opened reports the result to
    // the plugin.
    void openDevice()
    {
        m_context = fp_context_new();
        GPtrArray* devices = fp_context_get_devices(m_context);
        for (guint i = 0; devices && i < devices->len && !m_device; ++i) {
            auto* device = FP_DEVICE(g_ptr_array_index(devices, i));
            const bool isVirtual = g_str_has_prefix(fp_device_get_driver(device), "virtual_");
            // A sensor that keeps prints on itself cannot serve a central table.
            if (fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE) &&
                (!isVirtual || m_allowVirtual))
                m_device = FP_DEVICE(g_object_ref(device));
        }
        if (!m_device) {
            // Idle alone does not make the reader usable: busy() also asks for a device.
            m_phase = Phase::Idle;
            return fail(wire::Failure::NoDevice, "No fingerprint reader is connected.");
        }
        g_signal_connect(m_device, "removed", G_CALLBACK(&ReaderHelper::removed), this);
        fp_device_open(m_device, nullptr, &ReaderHelper::opened, this);
    }

    static void opened(GObject* device, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        GError* error = nullptr;
        self->m_phase = Phase::Idle;
        if (!fp_device_open_finish(FP_DEVICE(device), result, &error)) {
            self->fail(wire::Failure::NoDevice, error->message);
            g_error_free(error);
            // Gives back the reference taken in openDevice, and busy() stays true from then on.
            g_clear_object(&self->m_device);
            return;
        }
        self->send(wire::Writer(wire::ready)
                       .bytes(fp_device_get_driver(self->m_device))
                       .bytes(fp_device_get_device_id(self->m_device)));
    }

    // Reports the removal at once. An operation still under way ends through its own callback.
    static void removed(FpDevice*, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        self->fail(wire::Failure::Removed, "The fingerprint reader was removed.");
    }

    // Runs on the same loop as the driver's callbacks, so a callback that hangs silences it.
    static gboolean heartbeat(gpointer data)
    {
        static_cast<ReaderHelper*>(data)->send(wire::Writer(wire::alive));
        return G_SOURCE_CONTINUE;
    }

    static gboolean fromPlugin(gint fd, GIOCondition, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        const bool open = wire::readInto(fd, self->m_fromPlugin);
        // Messages that came just before a hang-up are still handled before open is looked at.
        while (auto message = self->m_fromPlugin.next()) {
            wire::Reader reader(*message);
            self->handle(*message, reader);
        }
        if (!open) {
            g_main_loop_quit(self->m_loop);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    // raw is the whole message with its type byte; gallery messages are stored in that form and
    // can be sent again unchanged.
    void handle(const std::string& raw, wire::Reader& message)
    {
        switch (message.type()) {
        case wire::galleryBegin:
            // Cleared before the matchers start, so a new one is sent nothing old. The begin
            // message itself then becomes the first stored entry, and a replay opens with it.
            m_gallery.clear();
            // Started now, the matchers read the gallery while nobody waits.
            for (MatcherProcess& m : m_matchers)
                startMatcher(m);
            [[fallthrough]];
        case wire::galleryEntry:
            m_gallery.push_back(raw);
            // A matcher that is not running is passed over; startMatcher sends it the whole stored
            // gallery later.
            for (MatcherProcess& m : m_matchers)
                if (m.pid > 0)
                    sendRaw(m, m_gallery.back());
            break;
        case wire::identify:
            m_threshold = message.number();
            if (busy() || !message.ok())
                return fail(wire::Failure::Protocol, "the reader is busy");
            startCapture(Phase::Capturing);
            break;
        case wire::enrol:
            if (busy())
                return fail(wire::Failure::Protocol, "the reader is busy");
            startCapture(Phase::Enrolling);
            break;
        case wire::cancel:
            cancel();
            break;
        default:
            fail(wire::Failure::Protocol, "an unknown message");
        }
    }

    bool busy() const { return m_phase != Phase::Idle || !m_device; }

    // A cancelled GCancellable stays cancelled, so each attempt gets a new one.
    void startCapture(Phase phase)
    {
        m_phase = phase;
        g_clear_object(&m_cancellable);
        m_cancellable = g_cancellable_new();
        armAgain();
    }

    // Also called after a retry, with the phase and the cancellable of the attempt still in force.
    void armAgain()
    {
        if (m_phase == Phase::Enrolling)
            fp_device_enroll(m_device, fp_print_new(m_device), m_cancellable,
                             &ReaderHelper::enrolProgress, this, nullptr, &ReaderHelper::enrolDone,
                             this);
        else
            fp_device_capture(m_device, TRUE, m_cancellable, &ReaderHelper::captured, this);
        send(wire::Writer(wire::armed));
    }

    // While idle or starting this does nothing and sends no answer.
    void cancel()
    {
        if (m_phase == Phase::Capturing || m_phase == Phase::Enrolling) {
            g_cancellable_cancel(m_cancellable); // its callback says cancelled
        } else if (m_phase == Phase::Matching) {
            stopMatchers(); // at once, whatever libfprint is in the middle of
            m_phase = Phase::Idle;
            send(wire::Writer(wire::cancelled));
            // Fresh ones read the gallery again while nobody waits.
            for (MatcherProcess& m : m_matchers)
                startMatcher(m);
        }
    }

    // An error that ends the attempt, or a retry that asks for the finger again.
    bool endsTheAttempt(GError* error)
    {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            m_phase = Phase::Idle;
            send(wire::Writer(wire::cancelled));
            return true;
        }
        // A retry leaves the phase as it was, and the callers rely on that to arm the reader
        // again. The error stays theirs to free.
        if (error->domain == FP_DEVICE_RETRY) {
            send(wire::Writer(wire::prompt).bytes(error->message));
            return false;
        }
        m_phase = Phase::Idle;
        fail(failureOf(error), error->message);
        return true;
    }

    static void captured(GObject* device, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        GError* error = nullptr;
        FpImage* image = fp_device_capture_finish(FP_DEVICE(device), result, &error);
        if (!image) {
            if (!self->endsTheAttempt(error))
                self->armAgain();
            g_error_free(error);
            return;
        }
        // match copies the pixels into the matchers' queues, so the image can be released right
        // after.
        self->match(image);
        g_object_unref(image);
    }

    // Starts any matcher that is not running, then queues the image for each with its share
    // number.
    void match(FpImage* image)
    {
        gsize size = 0;
        const guchar* pixels = fp_image_get_data(image, &size);
        m_phase = Phase::Matching;
        m_findings = Findings();
        m_waiting = 0;
        const std::uint32_t shares = std::uint32_t(m_matchers.size());
        for (std::uint32_t i = 0; i < shares; ++i) {
            // A failure here also stops the matchers that already have the image, since a decision
            // needs every share.
            if (!startMatcher(m_matchers[i]))
                return matcherFailed();
            // The order of the fields has to agree with the score case in Matcher::handle.
            sendRaw(m_matchers[i],
                    wire::Writer(wire::score)
                        .number(fp_image_get_width(image))
                        .number(fp_image_get_height(image))
                        .bytes(std::string_view(reinterpret_cast<const char*>(pixels), size))
                        .number(m_threshold)
                        .number(i)
                        .number(shares)
                        .data());
            // Answers arrive through the main loop, so none can be counted before this loop has
            // finished.
            ++m_waiting;
        }
    }

    // Stops the others too, because their findings alone would leave part of the candidates
    // unscored. The next startMatcher replays the gallery.
    void matcherFailed()
    {
        stopMatchers();
        m_phase = Phase::Idle;
        fail(wire::Failure::General, "The fingerprint matcher stopped.");
    }

    // Once every matcher has answered: an employee, no one with the reason, or a failure
    // that says why no decision can be made.
    void decide()
    {
        m_phase = Phase::Idle;
        const Decision decision = ulmaro::fprint::decide(m_findings, int(m_threshold));
        // A decision without a score is sent with the marker value, which the window turns back
        // into an empty one.
        const std::uint32_t score =
            decision.score ? std::uint32_t(*decision.score) : wire::unknownScore;
        switch (decision.kind) {
        case Decision::Kind::Accepted:
            send(wire::Writer(wire::matched).bytes(decision.employee).number(score));
            break;
        case Decision::Kind::Refused:
            send(wire::Writer(wire::noMatch).number(score).bytes(decision.reason));
            break;
        case Decision::Kind::Failed:
            fail(wire::Failure::General, decision.reason);
            break;
        }
    }

    // Called for each touch, with either an error that asks for it again or the count so far. The
    // error belongs to the caller and is not freed here.
    static void enrolProgress(FpDevice* device, gint completed, FpPrint*, gpointer data,
                              GError* error)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        if (error)
            self->send(wire::Writer(wire::prompt).bytes(error->message));
        else
            self->send(wire::Writer(wire::progress)
                           .number(std::uint32_t(completed))
                           .number(std::uint32_t(fp_device_get_nr_enroll_stages(device))));
    }

    static void enrolDone(GObject* device, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        GError* error = nullptr;
        FpPrint* print = fp_device_enroll_finish(FP_DEVICE(device), result, &error);
        if (!print) {
            self->endsTheAttempt(error); // a retry here has already been reported
            // Still Enrolling means that a retry ended the operation, so a new enrolment starts
            // from its first touch.
            if (self->m_phase == Phase::Enrolling)
                self->armAgain();
            g_error_free(error);
            return;
        }
        guchar* data2 = nullptr;
        gsize size = 0;
        self->m_phase = Phase::Idle;
        // Serialising gives the bytes that the plugin receives as the template; on failure error
        // is set instead of data2.
        if (fp_print_serialize(print, &data2, &size, &error)) {
            self->send(wire::Writer(wire::enrolled)
                           .bytes(std::string_view(reinterpret_cast<const char*>(data2), size)));
            g_free(data2);
        } else {
            self->fail(wire::Failure::General, error->message);
            g_error_free(error);
        }
        g_object_unref(print);
    }

    // Does nothing for a matcher that runs. A new one is sent the stored gallery before anything
    // else can be queued for it.
    bool startMatcher(MatcherProcess& m)
    {
        if (m.pid > 0)
            return true;
        char* argv[] = {m_self.data(), const_cast<char*>("matcher"), nullptr};
        if (!wire::spawnWithSocket(m_self.c_str(), argv, environ, &m.pid, &m.fd)) {
            // The call may have left something else in pid, and a positive number would count as
            // running.
            m.pid = -1;
            return false;
        }
        // Bytes half received from an earlier process must not run into the new one's messages.
        m.framer = wire::Framer();
        for (const std::string& entry : m_gallery)
            sendRaw(m, entry);
        m.watch = g_unix_fd_add(m.fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &ReaderHelper::fromMatcher, this);
        return true;
    }

    // Puts the same 32-bit length in front as Writer::send does, but queues the bytes instead of
    // waiting for the peer.
    void sendRaw(MatcherProcess& m, const std::string& body)
    {
        const std::uint32_t size = std::uint32_t(body.size());
        m.unsent.append(reinterpret_cast<const char*>(&size), 4);
        m.unsent += body;
        flush(m);
    }

    // Writes what the matcher takes now; the rest when its socket has room again.
    void flush(MatcherProcess& m)
    {
        if (writeSome(m)) {
            if (m.writeWatch)
                g_source_remove(m.writeWatch);
            m.writeWatch = 0;
        } else if (!m.writeWatch) {
            // One watch is enough however many messages are queued, as it writes from the common
            // buffer.
            m.writeWatch = g_unix_fd_add(m.fd, G_IO_OUT, &ReaderHelper::matcherWritable, this);
        }
    }

    // True when nothing is left to write (or the matcher is gone: its reading side says so).
    static bool writeSome(MatcherProcess& m)
    {
        // A full socket keeps the buffer and the offset for the next call. Another error drops
        // what is left, so that no watch is kept for a dead peer.
        while (m.sentOfUnsent < m.unsent.size()) {
            const ssize_t sent = ::send(m.fd, m.unsent.data() + m.sentOfUnsent,
                                        m.unsent.size() - m.sentOfUnsent, MSG_NOSIGNAL);
            if (sent > 0)
                m.sentOfUnsent += std::size_t(sent);
            else if (sent < 0 && errno == EAGAIN)
                return false;
            else if (!(sent < 0 && errno == EINTR))
                break;
        }
        m.unsent.clear();
        m.sentOfUnsent = 0;
        return true;
    }

    static gboolean matcherWritable(gint fd, GIOCondition, gpointer data)
    {
        for (MatcherProcess& m : static_cast<ReaderHelper*>(data)->m_matchers) {
            if (m.fd != fd)
                continue;
            if (!writeSome(m))
                return G_SOURCE_CONTINUE;
            // Returning G_SOURCE_REMOVE destroys the source, so its number is forgotten here;
            // otherwise flush or stopMatcher would remove it a second time.
            m.writeWatch = 0;
        }
        return G_SOURCE_REMOVE;
    }

    // Finds the matcher by its descriptor, collects its scores, and lets the last answer trigger
    // the decision.
    static gboolean fromMatcher(gint fd, GIOCondition, gpointer data)
    {
        auto* self = static_cast<ReaderHelper*>(data);
        for (MatcherProcess& m : self->m_matchers) {
            if (m.fd != fd)
                continue;
            const bool open = wire::readInto(fd, m.framer);
            while (auto message = m.framer.next()) {
                wire::Reader reader(*message);
                // Scores that arrive outside the Matching phase are ignored.
                if (reader.type() == wire::scores && self->m_phase == Phase::Matching) {
                    self->m_findings.merge(findingsOf(reader));
                    if (--self->m_waiting == 0)
                        self->decide();
                }
            }
            if (!open) {
                m.watch = 0; // removed by returning so
                // If the last scores and the hang-up come together, decide has already set Idle
                // and no failure is sent. A matcher lost between scans is started again by match.
                const bool wasMatching = self->m_phase == Phase::Matching;
                self->stopMatcher(m);
                if (wasMatching)
                    self->matcherFailed();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        }
        return G_SOURCE_REMOVE;
    }

    // The watches go before the descriptor is closed, because its number may be reused. SIGKILL
    // cannot be held off, so the wait that follows collects the process without asking it to
    // finish. Calling this on a stopped matcher does nothing.
    void stopMatcher(MatcherProcess& m)
    {
        if (m.watch)
            g_source_remove(m.watch);
        m.watch = 0;
        if (m.writeWatch)
            g_source_remove(m.writeWatch);
        m.writeWatch = 0;
        m.unsent.clear();
        m.sentOfUnsent = 0;
        if (m.fd >= 0)
            close(m.fd);
        m.fd = -1;
        if (m.pid > 0) {
            kill(m.pid, SIGKILL);
            waitpid(m.pid, nullptr, 0);
        }
        m.pid = -1;
    }

    void stopMatchers()
    {
        for (MatcherProcess& m : m_matchers)
            stopMatcher(m);
    }

    bool m_allowVirtual;
    std::string m_self;
    GMainLoop* m_loop = nullptr;
    FpContext* m_context = nullptr;
    // Holds a reference of its own; null until a device is chosen, and again when opening it
    // fails.
    FpDevice* m_device = nullptr;
    GCancellable* m_cancellable = nullptr;
    Phase m_phase = Phase::Starting;
    wire::Framer m_fromPlugin;
    std::vector<std::string> m_gallery; // as sent to each matcher
    // Sized once in the constructor; an entry's index is also its share number.
    std::vector<MatcherProcess> m_matchers;
    std::uint32_t m_threshold = 40;
    Findings m_findings; // of the matchers that have answered
    // How many matchers still owe an answer for the current image.
    int m_waiting = 0;
};

} // namespace

// Exits with 2 when it was started wrongly, with 1 when a matcher could not start, and with 0 once
// its peer is gone.
int main(int argc, char** argv)
{
    // Writing to a peer that has gone then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Gone with whoever started it, even while a driver or the matcher holds the loop.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    g_log_set_default_handler(&quiet, nullptr);
    if (fcntl(parentFd, F_GETFD) < 0)
        return 2; // started by hand: there is no one to talk to
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "matcher")
        return runMatcher();
    if (mode != "reader")
        return 2;
    const bool allowVirtual = argc > 2 && std::strcmp(argv[2], "--allow-virtual") == 0;
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for it. The path is used to start the
    // matchers from this same executable.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    return ReaderHelper(allowVirtual, self).run();
}
