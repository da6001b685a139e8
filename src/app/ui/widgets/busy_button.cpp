/*
 * Paints a button in one of three looks and swaps its label for a turning ring while busy.
 * setBusy() runs the ticker, whose ticks only ask for repaints; paintEvent() works out the ring's
 * angle from the ticker's elapsed time. Background and focus ring are drawn first, then either the
 * busy content or the icon and label, both in the ink chosen for the kind.
 */
#include "ui/widgets/busy_button.h"

#include "ui/widgets/button_keys.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"

#include <QKeyEvent>
#include <QPainter>

BusyButton::BusyButton(Kind kind, QWidget *parent) : QPushButton(parent), m_kind(kind), m_ticker(new AnimationTicker(this))
{
    setCursor(Qt::PointingHandCursor);
    setFont(Fonts::font(Fonts::poppins(), kind == Kind::Link ? 13 : 14, QFont::DemiBold));
    setAttribute(Qt::WA_Hover);
    connect(m_ticker, &AnimationTicker::tick, this, [this](double) { update(); });
    // It paints with the palette's colours: a restyle repaints it.
    Restyle::follow(this, [this]() { update(); });
}

void BusyButton::setBusy(bool busy)
{
    // A repeated call with the same value never reaches the ticker.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_ticker->start();
    else
        m_ticker->stop();
    // Needed after stopping too: no further tick comes to replace the last ring with the label.
    update();
}

QSize BusyButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int iconWidth = m_icon ? 26 : 0;
    if (m_kind == Kind::Link)
        return QSize(fm.horizontalAdvance(text()) + iconWidth + 8, fm.height() + 10);
    return QSize(fm.horizontalAdvance(text()) + iconWidth + 40, 46);
}

QSize BusyButton::minimumSizeHint() const
{
    // Lets a layout squeeze a long label down to 80 pixels but keeps the full height: a hint of
    // 200 gives 80, one of 60 stays 60.
    const QSize hint = sizeHint();
    return QSize(qMin(hint.width(), 80), hint.height());
}

void BusyButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void BusyButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

void BusyButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the outline's stroke is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    QColor ink;
    switch (m_kind) {
    case Kind::Filled: {
        QColor fill = ClmColors::accent;
        // A busy button keeps the full accent even when disabled; only an idle disabled one fades.
        if (!enabled && !m_busy)
            fill = Painting::withAlpha(ClmColors::accent, 0.45);
        else if (m_hover && enabled)
            fill = fill.lighter(108);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 12, 12);
        ink = ClmColors::accentInk;
        break;
    }
    case Kind::Outlined:
        p.setPen(QPen(m_hover && enabled ? ClmColors::accent : ClmColors::border, 1.2));
        p.setBrush(m_hover && enabled ? Painting::withAlpha(ClmColors::accent, 0.06) : QColor(Qt::transparent));
        p.drawRoundedRect(r, 12, 12);
        ink = enabled ? ClmColors::fg : ClmColors::muted;
        break;
    case Kind::Link:
        // An invalid colour means none was set, so the link follows the current accent.
        ink = m_color.isValid() ? m_color : ClmColors::accent;
        if (!enabled)
            ink = Painting::withAlpha(ink, 0.45);
        break;
    }
    // Drawn before the busy branch returns, so focus stays visible beside the ring. The inset of 1
    // goes with a radius of 11 instead of 12, which keeps the corners parallel.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.6), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
    }

    if (m_busy) {
        // A small ring, turning once a second.
        const qreal size = 18;
        const QFontMetrics busyMetrics(font());
        const qreal busyWidth = m_busyText.isEmpty() ? 0 : busyMetrics.horizontalAdvance(m_busyText) + 10;
        // Ring and text are centred as one block. A text 60 wide adds 70 with its gap, so the
        // block is 88 wide and starts 44 left of the centre.
        const qreal left = r.center().x() - (size + busyWidth) / 2;
        const QRectF ring(left, r.center().y() - size / 2, size, size);
        if (!m_busyText.isEmpty()) {
            p.setPen(ink);
            p.setFont(font());
            p.drawText(QRectF(ring.right() + 10, r.top(), r.right() - ring.right() - 10, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, m_busyText);
        }
        // A faint full circle as the track; the brighter arc goes on top of it.
        p.setPen(QPen(Painting::withAlpha(ink, 0.25), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise, so the minus turns the ring
        // clockwise. 0.36 degrees per millisecond makes a full turn in 1000 ms: at 250 ms the
        // start is -1440, a quarter turn.
        const int start = int(-m_ticker->elapsedMs() * 0.36 * 16) % (360 * 16);
        p.drawArc(ring, start, 100 * 16);
        return;
    }

    p.setFont(font());
    const QFontMetrics fm(font());
    const int iconSize = 20;
    const int textWidth = fm.horizontalAdvance(text());
    const int total = textWidth + (m_icon ? iconSize + 8 : 0);
    // A link starts at its left edge like running text; the other kinds centre icon and label
    // together.
    qreal x = m_kind == Kind::Link ? r.left() + 2 : r.center().x() - total / 2.0;
    if (m_icon) {
        Icons::paint(p, QRectF(x, r.center().y() - iconSize / 2.0, iconSize, iconSize), *m_icon, ink);
        x += iconSize + 8;
    }
    p.setPen(ink);
    QFont f = font();
    if (m_kind == Kind::Link && m_hover && enabled)
        f.setUnderline(true);
    p.setFont(f);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void BusyButton::keyPressEvent(QKeyEvent *event)
{
    // Keys that are not taken, Space among them, go on to Qt's own handling.
    if (!pressOnEnter(this, event))
        QPushButton::keyPressEvent(event);
}
