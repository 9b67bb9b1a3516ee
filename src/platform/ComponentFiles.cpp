// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ComponentFiles.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace ulmaro {

namespace {
// Finds a helper program by trying a list of folders in order and taking the first executable
// regular file; the folder of the binary that holds this code comes from asking dladdr() about one
// of its own functions.
QString ownFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&ownFolder), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}
} // namespace

QString componentFile(const QString& name)
{
    QStringList folders;
    if (const QString configured = qEnvironmentVariable("ULMARO_HELPER_DIR"); !configured.isEmpty())
        folders << configured;
    const QString own = ownFolder();
    // Without this test, an unknown own folder would add /ulmaro at the root.
    if (!own.isEmpty())
        folders << own << own + QStringLiteral("/ulmaro");
    folders << QStringLiteral(ULMARO_INSTALLED_HELPER_DIR);
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return QString();
}

} // namespace ulmaro
