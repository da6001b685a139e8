/*
 * Paints a pill-shaped button straight from three stored flags, with no style sheet. The setters
 * store a flag and ask for a repaint, and paintEvent picks fill and label colours from the flags.
 * The measured size and the painted label share chipFont, so the text fits the hint.
 */
#include "ui/widgets/lyrics_chip.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"

#include <QFontMetrics>
#include <QPainter>

LyricsChip::LyricsChip(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LyricsChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// The only flag that changes the size, hence updateGeometry. That call reaches a parent's layout
// only; LyricsChipRow places chips by hand and needs its relayout called.
void LyricsChip::setSmall(bool small)
{
    m_small = small;
    updateGeometry();
    update();
}

void LyricsChip::setSoft(bool soft)
{
    m_soft = soft;
    update();
}

QFont LyricsChip::chipFont() const
{
    QFont f = font();
    f.setPixelSize(m_small ? 11 : 12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize LyricsChip::sizeHint() const
{
    const QFontMetrics fm(chipFont());
    const int padX = m_small ? 8 : 12;
    // A label 40 pixels wide gives 64 in the normal size and 56 in the small one.
    return {fm.horizontalAdvance(text()) + 2 * padX, fm.height() + (m_small ? 6 : 10)};
}

void LyricsChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = ClmColors::elevated;
    if (m_selected)
        fill = m_soft ? Painting::withAlpha(ClmColors::accent, 0.25) : ClmColors::accent;
    if (!isEnabled())
        fill = Painting::withAlpha(fill, 0.6);
    p.fillPath(Painting::roundedRect(box, box.height() / 2), fill);
    if (hasFocus()) {
        p.setPen(QPen(ClmColors::accent, 1.5));
        p.drawPath(Painting::roundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1));
    }
    p.setFont(chipFont());
    p.setPen(m_selected && !m_soft ? ClmColors::onAccent() : ClmColors::fg);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
