/*
 * Paints the car mode controls by hand on top of Qt's button behaviour, which still supplies the
 * clicks, the checked state and the focus. The paint methods ask CarLook and ClmColors for their
 * colours each time, so after a palette change a repaint is enough; CarGlyph is the exception,
 * since it keeps the colour its owner gave it. The key handlers share pressOnEnter(), and the
 * focus rings share CarLook::paintFocusRing(), drawn last so that they lie over the control.
 */
#include "ui/listening/car_mode_parts.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kBigRadius = 18;
constexpr qreal kCardRadius = 16;
constexpr int kBigGlyph = 36;

// Enter and Return press a focused button, as Space does.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // click() runs the same path as a mouse press, so a checkable button flips and emits clicked
    // with its new value.
    if (button->isEnabled())
        button->click();
    // The key counts as used even when the button is disabled, so it does not travel on to the
    // parent widget.
    event->accept();
    return true;
}

QFont labelFont(qreal px, QFont::Weight weight = QFont::DemiBold) { return Fonts::font(Fonts::text(), px, weight); }
} // namespace

namespace CarLook {
QColor background() { return QColor::fromRgba(0xFF0B0B0F); }

QColor surface()
{
    // A light palette's elevated colour would swallow the white labels.
    if (ClmColors::luminance(ClmColors::elevated) < 0.08)
        return ClmColors::elevated;
    return QColor(0x1C, 0x1C, 0x24);
}

QColor muted() { return ClmColors::legible(ClmColors::muted, surface()); }

QColor accentInk() { return ClmColors::legible(ClmColors::accent, background(), ClmColors::kLargeRatio); }

// The pen is 2 px wide and centred on its path, so the path is moved in by 1 px; the ring's outer
// edge then falls on the given rectangle and is not clipped. The painter's state is restored for
// the caller.
void paintFocusRing(QPainter &p, const QRectF &rect, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(accentInk(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}
} // namespace CarLook

// --- CarBigButton

CarBigButton::CarBigButton(Icons::Name glyph, const QString &label, bool primary, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_primary(primary)
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// The page calls this on each player sync, so unchanged content returns early and costs no
// repaint. The accessible name has to change along with the text, for example from Play to Pause.
void CarBigButton::setContent(Icons::Name glyph, const QString &label)
{
    if (m_glyph == glyph && text() == label)
        return;
    m_glyph = glyph;
    setText(label);
    setAccessibleName(label);
    update();
}

void CarBigButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px margin leaves room for the focus ring around the face.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor fill = m_primary ? ClmColors::accent : CarLook::surface();
    // Pressed is tested before hover, because the pointer is normally over the button while it is
    // held down.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, kBigRadius, kBigRadius);

    const QColor ink = m_primary ? ClmColors::onAccent() : QColor(Qt::white);
    // Icon, gap and label are centred as one block of 36 + 8 + 22 = 66 px. In a button 112 px high
    // the box is 108 px, so the block starts 21 px below the top of the box, at 23, and the label
    // at 67.
    const qreal top = box.top() + (box.height() - kBigGlyph - 8 - 22) / 2;
    Icons::paint(p, QRectF(box.left(), top, box.width(), kBigGlyph), m_glyph, ink);
    p.setPen(ink);
    p.setFont(labelFont(15));
    const QRectF textBox(box.left() + 6, top + kBigGlyph + 8, box.width() - 12, 22);
    p.drawText(textBox, Qt::AlignCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
    if (hasFocus())
        CarLook::paintFocusRing(p, QRectF(rect()), kBigRadius + 2);
}

void CarBigButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- CarPillButton

CarPillButton::CarPillButton(Kind kind, const QString &label, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    if (m_kind == Kind::Outlined)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A new text or icon changes sizeHint(), so the layout has to be told as well as the painter.
void CarPillButton::setContent(std::optional<Icons::Name> glyph, const QString &label)
{
    m_glyph = glyph;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

// Uses the font sizes, icon width and gap of paintEvent(), and the two must change together. The
// added 32 px is the side padding: a chip without an icon and with text 50 px wide asks for 82 by
// 38, and with an icon for 112.
QSize CarPillButton::sizeHint() const
{
    const QFontMetrics fm(labelFont(m_kind == Kind::Chip ? 14 : 15));
    const int glyph = m_glyph ? 22 + 8 : 0;
    const int height = m_kind == Kind::Chip ? 38 : 48;
    return {fm.horizontalAdvance(text()) + glyph + 32, height};
}

void CarPillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Half the height turns a chip's ends into semicircles; the outlined kind has a fixed corner.
    const qreal radius = m_kind == Kind::Chip ? box.height() / 2 : 14;
    QColor ink(Qt::white);
    if (!isEnabled())
        ink.setAlphaF(0.6);
    if (m_kind == Kind::Chip) {
        QColor fill = CarLook::surface();
        if (isDown())
            fill = fill.darker(115);
        else if (underMouse())
            fill = fill.lighter(120);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
    } else {
        QColor border(Qt::white);
        border.setAlphaF(0.24);
        p.setPen(QPen(border, 1));
        QColor fill(Qt::white);
        // A disabled outlined button gets no hover tint, and its ink was already dimmed above.
        fill.setAlphaF(isDown() ? 0.12 : (underMouse() && isEnabled() ? 0.06 : 0.0));
        p.setBrush(fill);
    }
    p.drawRoundedRect(box, radius, radius);

    const QFont font = labelFont(m_kind == Kind::Chip ? 14 : 15);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(text());
    const int glyph = m_glyph ? 22 : 0;
    const int gap = m_glyph ? 8 : 0;
    // Icon and text are centred together. In a button 200 px wide, with an icon and 100 px of
    // text, the block is 130 px, so it starts at 35 and the text at 65.
    const qreal start = box.center().x() - (glyph + gap + textWidth) / 2.0;
    if (m_glyph)
        Icons::paint(p, QRectF(start, box.center().y() - glyph / 2.0, glyph, glyph), *m_glyph, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(start + glyph + gap, box.top(), box.right() - start - glyph - gap, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text(), Qt::ElideRight, int(box.right() - start - glyph - gap)));
    if (hasFocus())
        CarLook::paintFocusRing(p, QRectF(rect()), radius + 1);
}

void CarPillButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- CarIconButton

CarIconButton::CarIconButton(Icons::Name glyph, const QString &tip, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
{
    setToolTip(tip);
    setAccessibleName(tip);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CarIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // At rest there is no face, only the icon; the disc appears on hover and is stronger while
    // pressed.
    if (isDown() || underMouse()) {
        QColor fill(Qt::white);
        fill.setAlphaF(isDown() ? 0.16 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(box);
    }
    // At the hinted 36 px the box is 34 px, which leaves 20 px for the icon.
    Icons::paint(p, box.adjusted(7, 7, -7, -7), m_glyph, CarLook::muted());
    if (hasFocus())
        CarLook::paintFocusRing(p, QRectF(rect()), height() / 2.0);
}

void CarIconButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- CarSwitch

CarSwitch::CarSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // Being checkable makes a click flip the switch before clicked is emitted, so handlers receive
    // the new position.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CarSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 52 by 32 the track is 44 by 20, starting at x 4. The knob is then 14 px across
    // with a 3 px margin, and its left edge lies at 7 when off and at 31 when on.
    const QRectF track = QRectF(rect()).adjusted(4, 6, -4, -6);
    const qreal r = track.height() / 2;
    QColor off(Qt::white);
    off.setAlphaF(0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? ClmColors::accent : off);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setBrush(isChecked() ? ClmColors::onAccent() : QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    // The ring's rectangle lies 3 px outside the track on each side, so its radius is 3 px larger
    // too.
    if (hasFocus())
        CarLook::paintFocusRing(p, QRectF(rect()).adjusted(1, 3, -1, -3), r + 3);
}

void CarSwitch::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- CarCard

void CarCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(CarLook::surface());
    p.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
}

// --- CarGlyph

CarGlyph::CarGlyph(Icons::Name glyph, int size, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_color(Qt::white)
{
    setFixedSize(size, size);
}

// The colour is stored, not looked up while painting, so the owner has to call this again when the
// palette changes, even for the same glyph.
void CarGlyph::setGlyph(Icons::Name glyph, const QColor &color)
{
    m_glyph = glyph;
    m_color = color;
    update();
}

void CarGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Icons::paint(p, QRectF(rect()), m_glyph, m_color);
}
