// SPDX-License-Identifier: LGPL-2.1-or-later
#include "GuiHost.h"

#include "platform/DisplayServer.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <clocale>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {

// Decides whether the calling thread may show a window, and makes the QApplication when the host
// has none. whyNoWindow calls makeApplication, which takes from choosePlatform a platform whose
// display answers and returns an Error where Qt would abort the process; requireWindow throws that
// Error. Widgets registered here are deleted as the application goes, and KeepHostLocale brackets
// the QApplication constructor.
bool waylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
    return !platforms.entryList({u"libqwayland*.so"_s}, QDir::Files).isEmpty();
}

bool platformUsable(const QString& name)
{
    if (name == u"xcb")
        return x11DisplayAnswers();
    if (name.startsWith(u"wayland"))
        return waylandDisplayAnswers() && waylandPluginInstalled();
    return !name.isEmpty(); // offscreen, vnc, eglfs and the like need no display server
}

// The Qt platform to make the application on; empty when none can work. A platform the
// host's environment names is respected; otherwise the display that answers decides.
QString choosePlatform(bool* fromEnvironment)
{
    const QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
    *fromEnvironment = !named.isEmpty();
    if (*fromEnvironment) {
        // One usable entry accepts the whole list, returned uncut because Qt itself tries the
        // entries in order: "wayland;xcb" with only X11 answering still gives "wayland;xcb".
        // Options after a colon are left out of the test.
        for (const QString& candidate : named.split(u';', Qt::SkipEmptyParts)) {
            if (platformUsable(candidate.section(u':', 0, 0)))
                return named;
        }
        // No fallback to a display that does answer: the caller reports the named platform
        // instead.
        return QString();
    }
    if (x11DisplayAnswers())
        return u"xcb"_s;
    if (waylandDisplayAnswers() && waylandPluginInstalled())
        return u"wayland"_s;
    return QString();
}

Error noDisplay(const QString& why)
{
    return Error(Error::Kind::NoDisplay, u"No display is available: "_s + why);
}

std::optional<Error> makeApplication()
{
    // On Linux the main thread's id equals the process id.
    if (gettid() != getpid()) {
        return Error(Error::Kind::WrongThread,
                     u"The host has no application object, and the component makes one only on "
                     "the host's main thread."_s);
    }
    bool fromEnvironment = false;
    const QString platform = choosePlatform(&fromEnvironment);
    if (platform.isEmpty()) {
        return noDisplay(
            fromEnvironment
                ? u"the platform that QT_QPA_PLATFORM names cannot reach its display."_s
                : u"neither DISPLAY nor WAYLAND_DISPLAY names a display that answers."_s);
    }
    // QApplication keeps references to argc and argv as long as it lives, so they and the text
    // they point to are static.
    static int argc = 1;
    static QByteArray platformArgument = platform.toLocal8Bit();
    static char name[] = "CurrentUser";
    static char option[] = "-platform";
    static char* argv[] = {name, option, platformArgument.data(), nullptr};
    // With 1, Qt sees no -platform option and reads QT_QPA_PLATFORM itself; with 3 it gets the
    // platform chosen here.
    argc = fromEnvironment ? 1 : 3;
    // Stands before the constructor to save the locale first, and restores it on return.
    const KeepHostLocale hostLocale;
    new QApplication(argc, argv); // lives as long as the host process
    return std::nullopt;
}

} // namespace

std::optional<Error> whyNoWindow()
{
    if (!QCoreApplication::instance()) {
        if (std::optional<Error> refused = makeApplication())
            return refused;
    }
    const QCoreApplication* application = QCoreApplication::instance();
    if (!qobject_cast<const QApplication*>(application)) {
        return noDisplay(u"the host program runs without a graphical interface (a "
                         "QCoreApplication), so no window can be shown."_s);
    }
    if (QThread::currentThread() != application->thread()) {
        return Error(Error::Kind::WrongThread,
                     u"Windows of the component can be shown only on the host's "
                     "user-interface thread."_s);
    }
    return std::nullopt;
}

namespace {

QList<QPointer<QWidget>>& widgetsOfThisApplication()
{
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

// Runs as the application object goes, before Qt's own fonts and pixmaps do.
void deleteTheApplicationsWidgets()
{
    // Emptying the list first lets the next application's first widget register the routine again.
    // A widget already deleted elsewhere has become null here, and deleting null does nothing.
    const QList<QPointer<QWidget>> widgets = std::exchange(widgetsOfThisApplication(), {});
    for (const QPointer<QWidget>& widget : widgets)
        delete widget.data();
}

} // namespace

void deleteWithTheApplication(QWidget* widget)
{
    QList<QPointer<QWidget>>& widgets = widgetsOfThisApplication();
    if (widgets.isEmpty())
        qAddPostRoutine(deleteTheApplicationsWidgets); // the routines run once, then go
    widgets.append(widget);
}

void requireWindow()
{
    if (std::optional<Error> refused = whyNoWindow())
        throw *refused;
}

KeepHostLocale::KeepHostLocale()
{
    // Copied, because a later setlocale call may overwrite the returned string.
    if (const char* locale = std::setlocale(LC_ALL, nullptr))
        m_locale = locale;
}

KeepHostLocale::~KeepHostLocale()
{
    // Empty when the locale could not be read, so there is nothing to put back.
    if (m_locale.empty())
        return;
    const char* now = std::setlocale(LC_ALL, nullptr);
    if (!now || m_locale != now)
        std::setlocale(LC_ALL, m_locale.c_str());
}

} // namespace ulmaro
