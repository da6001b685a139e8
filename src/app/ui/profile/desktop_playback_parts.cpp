/*
 * Paints and handles the small controls of the playback settings: a switch, a segment, a key chip
 * and a hotkey row, plus the fonts, keyboard glyph and focus ring they share in PlaybackLook.
 * Colours are read from ClmColors inside the paint code and not stored, so a repaint is enough
 * after a palette change. The three buttons take checked, down and focus state from
 * QAbstractButton and report through its signals, and their key handlers try pressOnEnter() before
 * the base class. HotkeyRow holds only what it displays; its owner supplies the second line and
 * the recording state through setLine().
 */
#include "ui/profile/desktop_playback_parts.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/widgets/button_keys.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace PlaybackLook {
QFont mono(qreal pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont takes whole pixels, so a fractional size is cut off: 13.5 becomes 13.
    font.setPixelSize(int(pixelSize));
    return Fonts::withFallbacks(font);
}

QFont text(qreal pixelSize, QFont::Weight weight) { return Fonts::font(Fonts::text(), pixelSize, weight); }

void paintKeyboard(QPainter &p, const QRectF &rect, const QColor &color)
{
    const qreal w = rect.width();
    const QRectF body(rect.left() + w * 0.08, rect.top() + rect.height() * 0.25, w * 0.84, rect.height() * 0.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The body is nine key widths across. The four key centres lie at 1.5, 3.5, 5.5 and 7.5
    // widths, which leaves the same 1.5 at both ends; the space bar below runs from 2.5 to 6.5 and
    // is centred too.
    const qreal key = body.width() / 9;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 4; ++i) {
            const QPointF c(body.left() + key * (1.5 + i * 2), body.top() + body.height() * (0.3 + row * 0.25));
            p.drawRect(QRectF(c.x() - key * 0.45, c.y() - key * 0.35, key * 0.9, key * 0.7));
        }
    }
    p.drawRect(QRectF(body.left() + key * 2.5, body.top() + body.height() * 0.72, key * 4, key * 0.6));
    p.restore();
}

void paintFocusRing(QPainter &p, const QRectF &rect, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and straddles its path, so the path is pulled in by 1 to keep the whole
    // ring inside `rect` instead of being clipped at a widget's edge.
    p.setPen(QPen(ClmColors::onSurfaces(ClmColors::accent, ClmColors::kLargeRatio), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}
} // namespace PlaybackLook

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    // The margin of 5 leaves room for the focus ring. At the hinted 52 by 32 the track is 42 by 22
    // and the knob 16 across, 3 from the track's edge; its left side is at 8 when off and at 28
    // when on.
    const QRectF track = QRectF(rect()).adjusted(5, 5, -5, -5);
    const qreal r = track.height() / 2;
    const bool on = isChecked();
    p.setPen(on ? Qt::NoPen : QPen(ClmColors::mutedInk(), 1.5));
    p.setBrush(on ? ClmColors::accent : ClmColors::card);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 6;
    const QRectF knob(on ? track.right() - 3 - d : track.left() + 3, track.top() + 3, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? ClmColors::onAccent() : ClmColors::mutedInk());
    p.drawEllipse(knob);
    // The ring lies 5 outside the track, so its radius grows by the same 5 to keep the curves
    // parallel.
    if (hasFocus())
        PlaybackLook::paintFocusRing(p, rect(), r + 5);
}

void ToggleSwitch::keyPressEvent(QKeyEvent *event)
{
    // A held Enter repeats the key press, which would flip the switch back and forth; repeats
    // therefore skip pressOnEnter(). Other keys, Space among them, keep the base class's
    // behaviour.
    if (!event->isAutoRepeat() && pressOnEnter(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

SegmentButton::SegmentButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    // Exclusive among the auto-exclusive buttons with the same parent, so the segments of one
    // choice need a parent widget of their own. Clicking the checked one does not uncheck it.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(PlaybackLook::text(14, QFont::Medium));
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // 20 of padding on either side of the text, at a fixed height of 40.
    return {fm.horizontalAdvance(text()) + 40, 40};
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal r = box.height() / 2;
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::accent);
    } else {
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::card);
    }
    p.drawRoundedRect(box, r, r);
    p.setPen(isChecked() ? ClmColors::onAccent() : ClmColors::fg);
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text());
    if (hasFocus())
        PlaybackLook::paintFocusRing(p, rect(), r + 2);
}

void SegmentButton::keyPressEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat() && pressOnEnter(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

KeyChip::KeyChip(const QString &keys, QWidget *parent) : QLabel(keys, parent)
{
    // Without this QLabel guesses the format, and text that looks like markup would be
    // interpreted.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFont(PlaybackLook::mono(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyChip::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 20, fm.height() + 10};
}

void KeyChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ClmColors::border, 1));
    p.setBrush(ClmColors::elevated);
    // A pen 1 wide is centred on its path, so the half-pixel inset puts the border on whole pixels
    // and keeps its straight edges sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(ClmColors::onSurfaces(ClmColors::fg));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// The action is the row's identity: the owner looks up its hotkey by it, and the object name
// carries it as well. The title is what is shown and read out.
HotkeyRow::HotkeyRow(const QString &action, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_action(action), m_title(title)
{
    setObjectName(QStringLiteral("hotkeyRow_") + action);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HotkeyRow::setLine(const QString &line, bool recording)
{
    // The owner sets the line of each row whenever anything about the hotkeys changes; rows that
    // stay the same skip the repaint and the accessibility update.
    if (line == m_line && recording == m_recording)
        return;
    m_line = line;
    m_recording = recording;
    setAccessibleDescription(line);
    update();
}

void HotkeyRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    // Recording wins over hover and press: the accent at 12 % instead of the text colour at 6 %.
    if (m_recording || m_hovered || isDown()) {
        QColor tint = m_recording ? ClmColors::accent : ClmColors::fg;
        tint.setAlphaF(m_recording ? 0.12 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(box, 12, 12);
    }
    const QRectF icon(box.right() - 40, box.center().y() - 12, 24, 24);
    const QColor accentInk = ClmColors::onSurfaces(ClmColors::accent);
    if (m_recording)
        PlaybackLook::paintKeyboard(p, icon, accentInk);
    else
        Icons::paint(p, icon, Icons::Edit, ClmColors::mutedInk());
    // Starts 16 inside the box and ends 12 before the icon. In a row of 320 by 64 the box runs
    // from 1 to 319, the icon starts at 279, and the text gets 250, from 17 to 267. Longer lines
    // are elided to that width.
    const QRectF textBox(box.left() + 16, box.top() + 8, icon.left() - box.left() - 28, box.height() - 16);
    p.setFont(PlaybackLook::text(15, QFont::Medium));
    p.setPen(ClmColors::fg);
    const QFontMetrics titleMetrics(p.font());
    p.drawText(QRectF(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, int(textBox.width())));
    p.setFont(PlaybackLook::mono(13));
    p.setPen(m_recording ? accentInk : ClmColors::mutedInk());
    const QFontMetrics lineMetrics(p.font());
    p.drawText(QRectF(textBox.left(), textBox.center().y(), textBox.width(), textBox.height() / 2),
               Qt::AlignLeft | Qt::AlignVCenter, lineMetrics.elidedText(m_line, Qt::ElideRight, int(textBox.width())));
    if (hasFocus())
        PlaybackLook::paintFocusRing(p, box, 12);
}

void HotkeyRow::keyPressEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat() && pressOnEnter(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void HotkeyRow::enterEvent(QEnterEvent *event)
{
    // Kept by hand because the tint in paintEvent() depends on it; each change needs its own
    // update().
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HotkeyRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
