// SPDX-License-Identifier: LGPL-2.1-or-later
// The fingerprint reader on libfprint, registered as ThumbGate.Reader. FingerScan reads
// the enrolled prints through the CurrentUser object's connection (again only when the
// table's revision moves), hands them to the helper that owns libfprint, and shows one
// attempt in its own window. It answers the employee the helper identified, or empty
// text; a missing reader, a removed one or a helper that died is an error.
#include "Gallery.h"
#include "HelperClient.h"
#include "ReaderSettings.h"
#include "ScanWindow.h"

#include "fingerprint/ReaderInterface.h"
#include "platform/AuditLog.h"

#include <ulmaro/ClassServer.h>
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUserSql.h>
#include <ulmaro/DispatchTable.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace ulmaro::com;
using namespace ulmaro::fprint;

Q_DECLARE_LOGGING_CATEGORY(readerLog)

namespace {

constexpr CLSID CLSID_ThumbGateFprint = {
    0x3C5B8E21, 0x6A0D, 0x4F7E, {0x9B, 0x42, 0x1D, 0x77, 0xC0, 0x5E, 0xA3, 0x19}};

std::atomic<long> readersAlive{0};

// One helper and one gallery for the process, on the thread of the host's windows.
struct Shared
{
    QPointer<HelperClient> helper;
    Gallery gallery;
    qint64 galleryHelper = -1; // the helper process that holds the gallery
};
Shared& shared()
{
    static Shared instance;
    return instance;
}

QSqlDatabase databaseOf(IDispatch* currentUser)
{
    const ComPtr<IDispatch> connection = getProperty(currentUser, u"SQLConnection"_s).dispatch();
    const auto sql = connection.query<IUlmaroSqlDatabase>(IID_IUlmaroSqlDatabase);
    QSqlDatabase database;
    if (!sql || FAILED(sql->GetDatabase(&database)))
        throw GalleryError{u"The CurrentUser object gives no database connection."_s};
    return database;
}

// Each attempt's outcome with the employee and the score, never a template.
void audit(const QString& caption, const ScanOutcome& outcome)
{
    static const char* const kinds[] = {"identified", "not identified", "cancelled",
                                        "timed out",  "reader too hot", "enrolled",
                                        "failed"};
    const auto kind = QLatin1StringView(kinds[int(outcome.kind)]);
    using ulmaro::audit::Outcome;
    ulmaro::audit::record(
        "reader-scan"_L1,
        outcome.kind == ScanOutcome::Kind::Identified ? Outcome::Accepted
        : outcome.kind == ScanOutcome::Kind::Failed   ? Outcome::Failed
                                                      : Outcome::Refused,
        {{"caption"_L1, caption},
         {"result"_L1, kind},
         {"employee"_L1, outcome.employeeId},
         {"score"_L1, outcome.score ? QString::number(*outcome.score) : u"unknown"_s},
         {"reason"_L1, outcome.text}});
}

// The identified employee, or empty text; throws the text of an error.
QString fingerScan(IDispatch* currentUser, const QString& caption, bool signIn)
{
    QString problem;
    const auto settings = ReaderSettings::load(&problem);
    if (!settings)
        throw GalleryError{problem};
    Shared& s = shared();
    if (!s.helper)
        s.helper = new HelperClient(QCoreApplication::instance());
    if (!s.helper->ensureReady(settings->allowVirtualDevices, &problem))
        throw GalleryError{problem};
    const bool changed = s.gallery.refresh(databaseOf(currentUser), s.helper->driver());
    if (changed || s.galleryHelper != s.helper->processId()) {
        s.helper->send(wire::Writer(wire::galleryBegin));
        for (const StoredPrint& print : s.gallery.prints()) {
            s.helper->send(wire::Writer(wire::galleryEntry)
                               .bytes(print.employeeId.toStdString())
                               .number(std::uint32_t(print.finger))
                               .bytes(std::string_view(print.stored.constData(),
                                                       std::size_t(print.stored.size()))));
        }
        s.galleryHelper = s.helper->processId();
    }
    const ScanOutcome outcome =
        scanInWindow(*s.helper, caption, ScanPurpose::Identify,
                     signIn ? settings->signInThreshold : settings->validationThreshold,
                     settings->scanTimeoutSeconds);
    audit(caption, outcome);
    if (outcome.kind == ScanOutcome::Kind::Failed)
        throw GalleryError{outcome.text};
    return outcome.kind == ScanOutcome::Kind::Identified ? outcome.employeeId : QString();
}

class ThumbGateFprint final : public DispatchObject<ThumbGateFprint>
{
public:
    ThumbGateFprint() { ++readersAlive; }
    ~ThumbGateFprint() { --readersAlive; }

    static const DispatchTable<ThumbGateFprint>& table()
    {
        static const auto table = ulmaro::reader::readerTable<ThumbGateFprint>(
            [](ThumbGateFprint& self, Arguments& args, VARIANT&) {
                self.m_user = ComPtr<IDispatch>::share(args.object(0));
                return S_OK;
            },
            [](ThumbGateFprint& self, Arguments& args, VARIANT& result) {
                if (!self.m_user)
                    return args.raise(E_UNEXPECTED, u"No CurrentUser was given."_s);
                if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
                    QThread::currentThread() != QCoreApplication::instance()->thread())
                    return args.raise(E_UNEXPECTED,
                                      u"The fingerprint reader needs the thread of the "
                                      "program's windows."_s);
                try {
                    const QString id =
                        fingerScan(self.m_user.get(), args.text(0), args.boolean(1) != 0);
                    result.vt = VT_BSTR;
                    result.bstrVal = toBstr(id);
                    return S_OK;
                } catch (const GalleryError& error) {
                    return args.raise(E_FAIL, error.text);
                } catch (const ComError& error) {
                    return args.raise(error.code(), error.description());
                } catch (const std::exception&) {
                    return args.raise(E_FAIL, u"The fingerprint reader failed."_s);
                }
            });
        return table;
    }

private:
    ComPtr<IDispatch> m_user;
};

SingleClassServer<ThumbGateFprint> server(CLSID_ThumbGateFprint, ulmaro::reader::progId);

} // namespace

// The helper keeps running between scans; the library stays while it does.
ULMARO_SINGLE_CLASS_SERVER_ENTRY_POINTS(server, readersAlive != 0 || shared().helper)
