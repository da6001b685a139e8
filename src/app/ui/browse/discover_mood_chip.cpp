/*
 * Draws one mood as a pill-shaped button and turns Enter into a click. The selected state is fixed
 * at construction, so another choice needs a new chip. Colours are read at paint time, which is
 * why a palette change needs no more than a repaint.
 */
#include "ui/browse/discover_mood_chip.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/player_style.h"

#include <QKeyEvent>
#include <QPainter>

DiscoverMoodChip::DiscoverMoodChip(const QString &label, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("discoverMoodChip"));
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(PlayerStyle::font(13, QFont::DemiBold));
    Restyle::follow(this, [this]() { update(); });
}

QSize DiscoverMoodChip::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 36};
}

// The base button does not click on Enter, so that is done here; Space goes on to the base class,
// which presses the button itself.
void DiscoverMoodChip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DiscoverMoodChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_selected ? ClmColors::accent : ClmColors::elevated;
    if (!m_selected)
        fill.setAlphaF(0.85);
    // The one-pixel inset leaves room for the outer half of the two-pixel focus ring. At the
    // hinted height of 36 the box is 34 high and the radius 17.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = box.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(m_selected ? ClmColors::fg : ClmColors::accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
    p.setPen(m_selected ? ClmColors::onAccent() : ClmColors::fg);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
