/*
 * Paints a pill whose label and colours both follow one flag, set through setNearby. The
 * constructor leaves the button hidden, so its owner decides when it shows. sizeHint and
 * paintEvent use the same font and paddings, so a change to one has to be matched in the other.
 */
#include "ui/shell/continue_here_button.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/widgets/player_style.h"

#include <QPainter>

ContinueHereButton::ContinueHereButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("continueHere"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setText(QStringLiteral("Continue Here"));
    hide();
}

void ContinueHereButton::setNearby(bool nearby)
{
    m_nearby = nearby;
    setText(nearby ? QStringLiteral("Continue Here · nearby") : QStringLiteral("Continue Here"));
    setAccessibleName(text());
    // sizeHint measures the label, so a new text changes the wanted width as well as the picture.
    updateGeometry();
    update();
}

QColor ContinueHereButton::background() const { return m_nearby ? QColor::fromRgba(0xFF1A3D32) : ClmColors::accent; }

QColor ContinueHereButton::foreground() const { return m_nearby ? QColor::fromRgba(0xFF3DDC97) : ClmColors::accentInk; }

QSize ContinueHereButton::sizeHint() const
{
    // The pill is 68 px wider than its text, 48 before it and 20 after. The label's rectangle
    // stops 16 px from the edge, which leaves 4 px spare.
    const QFontMetrics metrics(PlayerStyle::font(14, QFont::Bold));
    return {16 + 22 + 10 + metrics.horizontalAdvance(text()) + 20 + 2 * kShadow, 48 + 2 * kShadow};
}

void ContinueHereButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.55);
    // At the hinted height of 76 the margins are 12 above and 16 below: the pill stays 48 px high
    // but sits 2 px up, leaving room for a shadow that falls 2 px down.
    const QRectF pill = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
    const QPainterPath shape = Painting::roundedRect(pill, pill.height() / 2);
    Painting::drawShadow(p, shape, QColor(0, 0, 0, 64), 8, QPointF(0, 2));
    p.fillPath(shape, background());
    if (isEnabled() && (underMouse() || isDown()))
        p.fillPath(shape, Painting::withAlpha(foreground(), isDown() ? 0.16 : 0.08));
    if (hasFocus()) {
        p.setPen(QPen(Painting::withAlpha(foreground(), 0.8), 1.5));
        p.drawPath(shape);
    }
    Icons::paint(p, QRectF(pill.left() + 16, pill.center().y() - 11, 22, 22), Icons::PhoneLink, foreground());
    p.setFont(PlayerStyle::font(14, QFont::Bold));
    p.setPen(foreground());
    p.drawText(pill.adjusted(16 + 22 + 10, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}
