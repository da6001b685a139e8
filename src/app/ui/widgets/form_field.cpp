/*
 * Builds a labelled input box with an optional prefix, password eye, lock mark and trailing
 * control, and a note line below. The setters store their state and then call updateEye,
 * updateNote or updateLocked, which derive the visible look from it. applyColors runs all three,
 * so a palette change rebuilds the look from the stored state without touching the text. Focus
 * changes of the inner line edit arrive through an event filter, because the box that draws the
 * outline never has the focus itself.
 */
#include "ui/widgets/form_field.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kBoxHeight = 44;
constexpr int kIconSize = 20;

// The rounded box around the input: outlined in the border colour, in the
// accent while the input has the focus, in red while the field shows an error.
// A locked field's box is filled in a muted tone and has no outline (unless
// it shows an error).
class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget *parent) : QWidget(parent) {}
    bool focused = false;
    bool error = false;
    bool locked = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = focused || error ? 2.0 : 1.0;
        // The pen is centred on the path, so the rectangle shrinks by half its width: a 2 px
        // outline is inset by 1 px and is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        if (locked && !error)
            p.setPen(Qt::NoPen);
        else
            p.setPen(QPen(error ? FormField::errorColor() : focused ? ClmColors::accent : ClmColors::border, width));
        p.setBrush(locked ? FormField::lockedFill() : ClmColors::bg);
        p.drawRoundedRect(r, 12, 12);
    }
};
} // namespace

FormField::FormField(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_box(new FieldBox(this)), m_iconLabel(new QLabel(m_box)),
      m_prefix(new QLabel(m_box)), m_edit(new QLineEdit(m_box)), m_eye(new QToolButton(m_box)), m_lockMark(new QLabel(m_box)),
      m_note(new PlainLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(Fonts::font(Fonts::poppins(), 12, QFont::DemiBold));
    column->addWidget(m_label);

    m_box->setFixedHeight(kBoxHeight);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(10);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_iconLabel);
    m_prefix->setTextFormat(Qt::PlainText);
    m_prefix->hide();
    row->addWidget(m_prefix);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setFont(Fonts::font(Fonts::poppins(), 14));
    // The focus goes to the line edit, so the box learns of it through eventFilter.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the focus in the input, so typing can go on after the
    // text is shown or hidden.
    m_eye->setFocusPolicy(Qt::TabFocus);
    m_eye->setIconSize(QSize(kIconSize, kIconSize));
    m_eye->hide();
    row->addWidget(m_eye);
    m_lockMark->setObjectName(QStringLiteral("lockMark"));
    m_lockMark->setFixedSize(kIconSize - 2, kIconSize - 2);
    m_lockMark->hide();
    row->addWidget(m_lockMark);
    column->addWidget(m_box);

    // The note line is always there, empty or not: one line of room.
    m_note->setObjectName(QStringLiteral("fieldNote"));
    m_note->setFont(Fonts::font(Fonts::poppins(), 12));
    m_note->setElideMode(Qt::ElideRight);
    m_note->setFixedHeight(QFontMetrics(m_note->font()).height());
    // The ignored width hint keeps a long note from widening the field; the text is elided
    // instead.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_note);

    // QLineEdit emits this for changes made by code too, not only for typing.
    connect(m_edit, &QLineEdit::textChanged, this, &FormField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &FormField::returnPressed);
    connect(m_eye, &QToolButton::clicked, this, &FormField::toggleRequested);
    // New colours re-tint the same field: its text, selection and focus stay.
    Restyle::follow(this, [this]() { applyColors(); });
    // The first call also sets the starting icon, note and lock state.
    applyColors();
}

QString FormField::text() const { return m_edit->text(); }

void FormField::setLabel(const QString &label)
{
    m_label->setText(label);
    // The label is a separate widget, so the input needs its text as an accessible name for screen
    // readers.
    m_edit->setAccessibleName(label);
}

QString FormField::label() const { return m_label->text(); }

void FormField::setIcon(Icons::Name icon)
{
    // Kept so that applyColors can draw the same icon again in a new colour.
    m_icon = icon;
    m_iconLabel->setPixmap(Icons::pixmap(icon, ClmColors::muted, kIconSize, devicePixelRatioF()));
}

void FormField::setPrefix(const QString &prefix)
{
    m_prefix->setText(prefix);
    // A hidden label takes neither room nor spacing in the row.
    m_prefix->setVisible(!prefix.isEmpty());
}

// Turning this on starts with the text hidden; turning it off removes the eye and shows the text
// as typed.
void FormField::setObscurable(bool obscurable)
{
    m_eye->setVisible(obscurable);
    setObscured(obscurable);
}

void FormField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    updateEye();
}

bool FormField::obscured() const { return m_edit->echoMode() == QLineEdit::Password; }

void FormField::setToggleTips(const QString &show, const QString &hide)
{
    m_showTip = show;
    m_hideTip = hide;
    updateEye();
}

// The icon and tip name what a click asks for, not the present state: hidden text gets the show
// tip. Runs after a change of echo mode, tips or colours.
void FormField::updateEye()
{
    const bool hidden = obscured();
    m_eye->setIcon(Icons::icon(hidden ? Icons::Visibility : Icons::VisibilityOff, ClmColors::muted, kIconSize));
    m_eye->setToolTip(hidden ? m_showTip : m_hideTip);
    m_eye->setAccessibleName(hidden ? m_showTip : m_hideTip);
}

void FormField::setTrailing(QWidget *widget)
{
    // Without this return, setting the same widget again would delete it and then use it.
    if (m_trailing == widget)
        return;
    // The field owns its trailing control: a new one replaces and deletes the old, and null just
    // removes it. Deleting a widget also takes it out of the layout.
    delete m_trailing;
    m_trailing = widget;
    if (widget) {
        widget->setParent(m_box);
        m_box->layout()->addWidget(widget);
        widget->show();
    }
}

void FormField::setErrorText(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    // The cast holds because the constructor makes m_box a FieldBox.
    static_cast<FieldBox *>(m_box)->error = !text.isEmpty();
    m_box->update();
    updateNote();
}

void FormField::setSupportingText(const QString &text, const QColor &color)
{
    m_supporting = text;
    m_supportingColor = color;
    updateNote();
}

// Supporting text stays stored while an error covers it, so clearing the error brings it back.
QString FormField::noteText() const { return m_error.isEmpty() ? m_supporting : m_error; }

void FormField::updateNote()
{
    const QString text = noteText();
    m_note->setText(text);
    QPalette pal = m_note->palette();
    // The colour follows the same order as the text: the error colour first, then the caller's
    // colour if it is valid, else the muted ink.
    pal.setColor(QPalette::WindowText, !m_error.isEmpty() ? errorColor()
                                       : m_supportingColor.isValid() ? m_supportingColor
                                                                      : ClmColors::mutedInk());
    m_note->setPalette(pal);
    m_note->setAccessibleName(text);
    // Whether the text is cut depends on the width, so resizeEvent repeats this test.
    m_note->setToolTip(m_note->isElided() ? text : QString());
}

void FormField::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    // A read-only change raises no EnabledChange on the field, so changeEvent would not pick it
    // up.
    updateLocked();
}

// isEnabled() is also false when a parent is disabled, and that too arrives here through
// changeEvent.
bool FormField::isLocked() const { return !isEnabled() || m_edit->isReadOnly(); }

QColor FormField::lockedFill()
{
    QColor fill = Painting::mix(ClmColors::bg, ClmColors::muted, 0.14);
    fill.setAlpha(255); // an opaque fill, whatever the inks' alpha
    return fill;
}

QColor FormField::lockedInk() { return ClmColors::legible(ClmColors::mutedInk(), lockedFill()); }

void FormField::updateLocked()
{
    const bool locked = isLocked();
    auto *box = static_cast<FieldBox *>(m_box);
    box->locked = locked;
    QPalette edit = m_edit->palette();
    const QColor ink = locked ? lockedInk() : ClmColors::fg;
    // Qt picks the colour group by widget and window state; with the ink in all three, a disabled
    // field does not fall back to the style's grey.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        edit.setColor(group, QPalette::Text, ink);
    m_edit->setPalette(edit);
    if (locked)
        m_lockMark->setPixmap(Icons::pixmap(Icons::Lock, ink, kIconSize - 2, devicePixelRatioF()));
    m_lockMark->setVisible(locked);
    m_box->update();
}

// Does nothing when no scroll area holds the widget. The walk up the parents stops at the first
// area found, so with nested areas only the innermost one scrolls.
void FormField::scrollIntoView(QWidget *widget)
{
    QScrollArea *area = nullptr;
    for (QWidget *p = widget ? widget->parentWidget() : nullptr; p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea *>(p);
    // A widget can sit in the scroll area without belonging to its scrolled content, and
    // ensureWidgetVisible works only for descendants of that content.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
        return;
    // What was just shown moves the widget: let the layouts settle first.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    area->ensureWidgetVisible(widget, 16, 24);
}

void FormField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_note->setToolTip(m_note->isElided() ? noteText() : QString());
}

void FormField::applyColors()
{
    QPalette label = m_label->palette();
    label.setColor(QPalette::WindowText, ClmColors::fg);
    m_label->setPalette(label);
    QPalette prefix = m_prefix->palette();
    prefix.setColor(QPalette::WindowText, ClmColors::muted);
    m_prefix->setPalette(prefix);
    // The prefix uses the input's font so that the two read as one line of text.
    m_prefix->setFont(m_edit->font());
    QPalette edit = m_edit->palette();
    // The line edit paints no background of its own, so the box's fill shows through, locked or
    // not. The text colour is left to updateLocked, which chooses it by lock state.
    edit.setColor(QPalette::Base, Qt::transparent);
    edit.setColor(QPalette::PlaceholderText, ClmColors::muted);
    edit.setColor(QPalette::Highlight, Painting::withAlpha(ClmColors::accent, 0.35));
    edit.setColor(QPalette::HighlightedText, ClmColors::fg);
    m_edit->setPalette(edit);
    setIcon(m_icon);
    updateEye();
    updateNote();
    updateLocked();
}

bool FormField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        static_cast<FieldBox *>(m_box)->focused = event->type() == QEvent::FocusIn;
        m_box->update();
    }
    // The event is only watched; passing it on lets the line edit handle its own focus change.
    return QWidget::eventFilter(watched, event);
}

void FormField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateLocked();
}
