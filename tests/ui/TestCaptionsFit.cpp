// SPDX-License-Identifier: LGPL-2.1-or-later
// Every caption of every dialog fits the box it was designed for, at the font this
// workstation actually draws it with (the metric-compatible faces of the designed ones).
#include "ModalWatchdog.h"
#include "TestSupport.h"
#include "ui/frmAbout.h"
#include "ui/frmChangePassword.h"
#include "ui/frmMain.h"
#include "ui/frmValidateUser.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmaro;
using namespace ulmaro::test;

namespace {

// Compares the captions of the four dialogs with the widths of the controls that hold them, and
// checks which installed family each designed face is drawn with. For the captions, one dialog is
// built per row, overflowing() walks its child widgets, and widest() supplies the text width to
// which the style's margins are added. The result is a list of complaints, and a row passes when
// that list is empty. Only widths are compared, not heights.
int widest(const QFontMetrics& metrics, QString text)
{
    // The ampersand marks the shortcut letter and takes no room when drawn, so "&Save" is measured
    // as "Save".
    text.remove(u'&');
    int width = 0;
    // Lines are stacked, so the longest one decides: "ab\nabcd" gives the width of "abcd". Empty
    // text gives 0.
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// "name: needs N px, has M (family)" for each control whose caption does not fit.
QStringList overflowing(QWidget* dialog)
{
    QStringList found;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        const QFontMetrics metrics(widget->font());
        int needed = 0;
        QString caption;
        // A label that shows a picture fails this test and the casts below, so its caption stays
        // empty and it is never reported.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull()) {
            caption = label->text();
            needed = widest(metrics, caption);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            caption = button->text();
            needed = widest(metrics, caption) +
                     2 * widget->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            caption = check->text();
            // The indicator and the gap after it share the width of the control with the text, so
            // both are added.
            needed = widest(metrics, caption) +
                     widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
                     widget->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget);
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            caption = frame->title();
            needed = widest(metrics, caption);
        } else if (auto* note = qobject_cast<QPlainTextEdit*>(widget);
                   note && note->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            caption = note->toPlainText();
            // Only a text box whose vertical scroll bar is always off gets here. Margin and frame
            // lie on both sides: with a margin of 4 and a frame of 1, 10 px are added.
            needed = widest(metrics, caption) +
                     2 * int(note->document()->documentMargin() + note->frameWidth());
        }
        // An exact fit passes: 80 px needed in 80 px is no complaint. The empty caption also
        // filters out the kinds of widget not handled above.
        if (!caption.isEmpty() && needed > widget->width())
            found << u"%1 \"%2\": needs %3 px, has %4 (%5)"_s.arg(widget->objectName(), caption)
                         .arg(needed)
                         .arg(widget->width())
                         .arg(QFontInfo(widget->font()).family());
    }
    return found;
}

} // namespace

class TestCaptionsFit : public QObject
{
    Q_OBJECT

    ScriptedMessageBox m_messages;
    RecordingHostWindow m_host;

private Q_SLOTS:
    void everyCaptionFits_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char* name : {"frmMain", "frmChangePassword", "frmValidateUser", "frmAbout"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyCaptionFits()
    {
        QFETCH(QString, dialog);
        std::unique_ptr<QDialog> shown;
        const DialogPorts ports{.messages = m_messages, .hostWindow = m_host};
        if (dialog == u"frmMain") {
            auto logon = std::make_unique<frmMain>(ports);
            logon->TrimForm(true); // the server panel too
            shown = std::move(logon);
        } else if (dialog == u"frmChangePassword") {
            shown = std::make_unique<frmChangePassword>(ports);
        } else if (dialog == u"frmValidateUser") {
            shown = std::make_unique<frmValidateUser>(ports);
        } else {
            shown = std::make_unique<frmAbout>();
        }
        // The dialog is measured without ever being shown, so the widths are those it was built
        // with.
        const QStringList problems = overflowing(shown.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void theDesignedFacesAreDrawnWithTheirMetricTwins_data()
    {
        QTest::addColumn<QString>("designed");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("Arial") << u"Arial"_s << u"Liberation Sans"_s;
        QTest::newRow("Arial Narrow") << u"Arial Narrow"_s << u"Liberation Sans Narrow"_s;
        QTest::newRow("Courier New") << u"Courier New"_s << u"Liberation Mono"_s;
        QTest::newRow("Fixedsys") << u"Fixedsys"_s << u"Liberation Mono"_s;
    }
    void theDesignedFacesAreDrawnWithTheirMetricTwins()
    {
        QFETCH(QString, designed);
        QFETCH(QString, drawn);
        frmAbout about; // a dialog made: the component's faces are known then
        // An installed face would be drawn as itself, which leaves no substitute to compare.
        if (QFontDatabase::hasFamily(designed))
            QSKIP("the designed face itself is installed");
        // QFontInfo names the family really in use; QFont::family() would only repeat the name
        // asked for.
        QCOMPARE(QFontInfo(QFont(designed)).family(), drawn);
    }
};

ULMARO_TEST_MAIN(TestCaptionsFit)
#include "TestCaptionsFit.moc"
