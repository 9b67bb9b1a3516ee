// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ControlTable.h"

#include "FocusOutline.h"
#include "Twips.h"
#include "WindowPlacement.h"
#include "WindowSystem.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace ulmaro {

namespace {

using Kind = ControlSpec::Kind;

// '*' for every character of a password, as the employees know it (the platform's own
// style may draw a dot); a style rather than a style sheet, which slows every paint.
class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QStyle& starStyle()
{
    // Goes with the application, after the dialogs that use it.
    static QPointer<StarPasswordStyle> style;
    if (!style) {
        style = new StarPasswordStyle;
        style->setParent(QCoreApplication::instance());
    }
    return *style;
}

// A frame as designed: its border starts at the middle of its caption, which stands on the
// border near its left end, so that the controls placed below the caption sit inside the
// border. (The platform's group box draws its border below the caption, through the first
// row of controls placed as designed.)
class DesignedFrame : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int middle = metrics.height() / 2;
        const QRect border = rect().adjusted(0, middle, -1, -1);
        // An etched line: a dark one with a light one beside it.
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(border.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(border.adjusted(1, 1, 0, 0));
        if (title().isEmpty())
            return;
        const int left = metrics.averageCharWidth();
        const QRect caption(left, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(caption, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, title());
    }
};

QWidget* create(const ControlSpec& spec, QWidget* parent)
{
    switch (spec.kind) {
    case Kind::Shape: {
        auto* shape = new QFrame(parent);
        shape->setFrameShape(QFrame::NoFrame);
        shape->setAutoFillBackground(true);
        return shape;
    }
    case Kind::Picture: {
        auto* picture = new QLabel(parent);
        picture->setScaledContents(true);
        return picture;
    }
    case Kind::Label:
    case Kind::Link:
        return new QLabel(parent);
    case Kind::TextBox:
    case Kind::PasswordBox: {
        auto* box = new QLineEdit(parent);
        if (spec.kind == Kind::PasswordBox) {
            box->setEchoMode(QLineEdit::Password);
            box->setStyle(&starStyle());
        }
        // A number or password pasted from a spreadsheet or a mail often ends in a line
        // break that no one sees; a single-line box keeps none.
        QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
            if (!text.contains(u'\n') && !text.contains(u'\r'))
                return;
            QString kept = text;
            kept.remove(u'\r').remove(u'\n');
            const int cursor = box->cursorPosition() - int(text.size() - kept.size());
            box->setText(kept);
            box->setCursorPosition(std::max(0, cursor));
        });
        return box;
    }
    case Kind::HintBox:
    case Kind::NoteBox: {
        auto* note = new QPlainTextEdit(parent);
        note->setReadOnly(true);
        note->setLineWrapMode(QPlainTextEdit::NoWrap);
        note->setTextInteractionFlags(Qt::NoTextInteraction);
        if (spec.kind == Kind::HintBox) {
            note->setFrameShape(QFrame::NoFrame);
            note->setFocusPolicy(Qt::NoFocus);
            note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        note->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return note;
    }
    case Kind::Button: {
        auto* button = new QPushButton(parent);
        // Enter presses the button that has the focus, as Space does.
        button->setAutoDefault(true);
        return button;
    }
    case Kind::Frame:
        return new DesignedFrame(parent);
    case Kind::CheckBox:
        return new QCheckBox(parent);
    }
    Q_UNREACHABLE();
}

QFont fontOf(const FontSpec& spec)
{
    QFont font(spec.family);
    font.setPointSizeF(spec.points);
    font.setBold(spec.bold);
    font.setUnderline(spec.underline);
    return font;
}

void setColours(QWidget* widget, const ControlSpec& spec)
{
    QPalette palette = widget->palette();
    if (spec.foreground.isValid()) {
        palette.setColor(QPalette::WindowText, spec.foreground);
        palette.setColor(QPalette::Text, spec.foreground);
        palette.setColor(QPalette::ButtonText, spec.foreground);
    }
    if (spec.background.isValid()) {
        palette.setColor(QPalette::Window, spec.background);
        palette.setColor(QPalette::Base, spec.background);
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
}

} // namespace

namespace {
// Kept as the timer's child, and put on the dialog again at each load: a load before the
// first paint only puts it there again.
class StartAfterPaint : public QObject
{
public:
    static constexpr char name[] = "ulmaro-start-after-paint";
    explicit StartAfterPaint(QTimer* timer) : QObject(timer), m_timer(timer)
    {
        setObjectName(QLatin1StringView(name));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            m_timer->start();
        }
        return false;
    }

private:
    QTimer* m_timer;
};
} // namespace

void startAfterFirstPaint(QWidget* dialog, QTimer* timer)
{
    // A class without its own meta-object is found by name, not by type.
    QObject* watcher = timer->findChild<QObject*>(QLatin1StringView(StartAfterPaint::name),
                                                  Qt::FindDirectChildrenOnly);
    if (!watcher)
        watcher = new StartAfterPaint(timer);
    dialog->installEventFilter(watcher);
}

QString spokenCaption(QString caption)
{
    caption.remove(u'&');
    if (caption.endsWith(u':'))
        caption.chop(1);
    return caption;
}

// The designed faces are Windows fonts; where one is not installed, its metric-compatible
// twin draws it, so that captions take the room they were designed for. A host that has
// the real face keeps it.
void substituteDesignedFaces()
{
    static const bool done = [] {
        const std::pair<const char*, const char*> twins[] = {
            {"Arial", "Liberation Sans"},
            {"Arial Narrow", "Liberation Sans Narrow"},
            {"Courier New", "Liberation Mono"},
            {"Times New Roman", "Liberation Serif"},
            // Its small bitmap glyphs are narrower than Arial's: the narrow face matches.
            {"MS Sans Serif", "Liberation Sans Narrow"},
            {"Trebuchet MS", "Liberation Sans"},
            {"Fixedsys", "Liberation Mono"},
        };
        for (const auto& [designed, twin] : twins) {
            if (!QFontDatabase::hasFamily(QString::fromLatin1(designed)))
                QFont::insertSubstitution(QString::fromLatin1(designed), QString::fromLatin1(twin));
        }
        return true;
    }();
    Q_UNUSED(done);
}

DesignedControls buildDialog(QDialog* dialog, const DialogSpec& design,
                             const QList<ControlSpec>& table)
{
    substituteDesignedFaces();
    dialog->setObjectName(design.name);
    dialog->setWindowTitle(design.caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    dialog->setAutoFillBackground(true);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, design.background);
    dialog->setPalette(palette);
    dialog->setFont(fontOf(design.font));
    markAsComponentWindow(dialog);
    new FocusOutline(dialog);
    if (!design.clientTwips.isEmpty())
        new WindowPlacement(dialog, WindowPlacement::Designed::ClientArea, design.clientTwips);

    std::map<int, QWidget*> tabOrder;
    DesignedControls built;
    for (const ControlSpec& spec : table) {
        QWidget* parent = spec.parent.isEmpty() ? dialog : control<QWidget>(dialog, spec.parent);
        QWidget* widget = create(spec, parent);
        widget->setObjectName(spec.name);
        widget->setGeometry(twipsToPixels(spec.twips));
        widget->setFont(fontOf(spec.font));
        setColours(widget, spec);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setAlignment(spec.alignment);
        if (spec.tab >= 0)
            tabOrder[spec.tab] = widget;
        built.append(widget);
    }
    for (const ControlSpec& spec : table) {
        if (spec.buddy.isEmpty())
            continue;
        QWidget* buddy = control<QWidget>(dialog, spec.buddy);
        control<QLabel>(dialog, spec.name)->setBuddy(buddy);
        // A screen reader announces every reachable control; a box takes its label's words.
        buddy->setAccessibleName(spokenCaption(spec.caption));
    }
    QWidget* previous = nullptr;
    for (const auto& [tab, widget] : tabOrder) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    applyDesign(built, table);
    return built;
}

void applyDesign(const DesignedControls& controls, const QList<ControlSpec>& table,
                 const LoadedTexts& loaded)
{
    // What already stands as designed is left alone: each load stays cheap.
    const auto put = [](auto* widget, auto get, auto set, const QString& text) {
        if ((widget->*get)() != text)
            (widget->*set)(text);
    };
    // Each control was built for its row's kind: no cast needs to ask.
    for (qsizetype i = 0; i < table.size(); ++i) {
        const ControlSpec& spec = table[i];
        QWidget* widget = controls[i];
        const auto found = loaded.constFind(widget);
        const QString caption = found != loaded.cend() ? *found
                                : spec.captionFrom     ? spec.captionFrom()
                                                       : spec.caption;
        switch (spec.kind) {
        case Kind::Shape:
        case Kind::Picture:
            break;
        case Kind::Label:
        case Kind::Link:
            put(static_cast<QLabel*>(widget), &QLabel::text, &QLabel::setText, caption);
            break;
        case Kind::TextBox:
        case Kind::PasswordBox:
            put(static_cast<QLineEdit*>(widget), &QLineEdit::text, &QLineEdit::setText, caption);
            break;
        case Kind::HintBox:
        case Kind::NoteBox:
            put(static_cast<QPlainTextEdit*>(widget), &QPlainTextEdit::toPlainText,
                &QPlainTextEdit::setPlainText, caption);
            break;
        case Kind::Button:
            put(static_cast<QPushButton*>(widget), &QPushButton::text, &QPushButton::setText,
                caption);
            break;
        case Kind::Frame:
            put(static_cast<QGroupBox*>(widget), &QGroupBox::title, &QGroupBox::setTitle, caption);
            break;
        case Kind::CheckBox: {
            auto* check = static_cast<QCheckBox*>(widget);
            put(check, &QCheckBox::text, &QCheckBox::setText, caption);
            check->setChecked(false);
            break;
        }
        }
        widget->setVisible(spec.visible);
    }
}

} // namespace ulmaro
