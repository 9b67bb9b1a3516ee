// SPDX-License-Identifier: LGPL-2.1-or-later
// The connection settings read at load from a settings file of arbitrary content (the
// protected password among them): the panel fills its fields, never crashes.
#include "db/ServerPanel.h"
#include "db/SettingsStore.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// Keeps the panel's fields in memory in place of a window. A field never set reads as an empty
// string.
class Fields : public ulmaro::ServerPanelView
{
public:
    QMap<Field, QString> texts;
    bool checked = false;
    QString text(Field field) const override { return texts.value(field); }
    void setText(Field field, const QString& text) override { texts[field] = text; }
    bool fingerScanChecked() const override { return checked; }
    void setFingerScanChecked(bool on) override { checked = on; }
    void TrimForm(bool) override {}
    void clearEmployeePassword() override {}
    void focusEmployeeNumber() override {}
    void setBusy(bool) override {}
};

// Answers Ok at once, so a message from the panel cannot hold up the run.
class Silent : public ulmaro::MessageBoxPort
{
public:
    Answer show(const QString&, const QString&, Icon, Buttons) override { return Answer::Ok; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir home;
    // Runs once, after `home` exists, and must come before the first SettingsStore below so that
    // its path falls inside the temporary directory, not the user's own settings.
    static const bool ready = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        return true;
    }();
    (void)ready;
    const QString file = ulmaro::SettingsStore().filePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    out.write(reinterpret_cast<const char*>(data), qsizetype(size));
    // Flushes the buffered bytes; the panel would otherwise read an incomplete file.
    out.close();
    // New for each input, so no field text carries over from the last one.
    Fields fields;
    Silent messages;
    ulmaro::ServerPanel panel(fields, messages);
    panel.Load_Settings();
    (void)panel.connectionString();
    return 0;
}
