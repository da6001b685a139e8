/*
 * Draws one sheet row by hand on top of a plain button. The setters, the hover events and the
 * button's own pressed and focused states only change fields and ask for a repaint; paintEvent
 * then reads them all and draws the highlight, the icon and the text in that order. A subtitle
 * also changes the height that sizeHint reports.
 */
#include "ui/player/player_menu_entry.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/widgets/button_keys.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kPlainHeight = 56;
constexpr int kSubtitleHeight = 68;
constexpr int kIconSize = 24;
constexpr int kSide = 16;
constexpr int kGap = 32;
} // namespace

PlayerMenuEntry::PlayerMenuEntry(Icons::Name glyph, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlayerMenuEntry::setGlyph(Icons::Name glyph, bool filled)
{
    m_glyph = glyph;
    m_filled = filled;
    update();
}

void PlayerMenuEntry::setIconColor(const QColor &color)
{
    m_iconColor = color;
    update();
}

void PlayerMenuEntry::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    // The height follows the subtitle, 56 without and 68 with one, so the layout has to ask
    // sizeHint again. A repaint alone would squeeze two lines into the old row.
    updateGeometry();
    update();
}

void PlayerMenuEntry::setTappable(bool tappable)
{
    setEnabled(tappable);
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize PlayerMenuEntry::sizeHint() const
{
    return QSize(320, m_subtitle.isEmpty() ? kPlainHeight : kSubtitleHeight);
}

void PlayerMenuEntry::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlayerMenuEntry::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PlayerMenuEntry::keyPressEvent(QKeyEvent *event)
{
    // Repeats of a held key skip pressOnEnter, so holding Enter does not choose the entry again
    // and again.
    if (!event->isAutoRepeat() && pressOnEnter(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void PlayerMenuEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (isEnabled() && (m_hover || isDown() || hasFocus())) {
        QColor wash = ClmColors::fg;
        wash.setAlphaF(isDown() ? 0.12 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(area.adjusted(0, 2, 0, -2), 10, 10);
    }
    // An unset colour is resolved here and not when it is stored, so the default ink follows a
    // change of palette.
    const QColor ink = m_iconColor.isValid() ? m_iconColor : ClmColors::fg;
    const QRectF icon(kSide, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    if (m_filled)
        Icons::paint(p, icon, m_glyph, ink);
    else
        Icons::paintOutlined(p, icon, m_glyph, ink);

    const qreal textLeft = kSide + kIconSize + kGap;
    // The text starts at 16 + 24 + 32 = 72, so a row 320 wide leaves it 320 - 72 - 16 = 232. Rows
    // narrower than 88 get 0 instead of a negative width.
    const qreal textWidth = qMax<qreal>(0, width() - textLeft - kSide);
    QFont titleFont = Fonts::font(Fonts::text(), 15);
    p.setFont(titleFont);
    p.setPen(ClmColors::fg);
    const QFontMetricsF tm(titleFont);
    const QString title = tm.elidedText(text(), Qt::ElideRight, textWidth);
    if (m_subtitle.isEmpty()) {
        p.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        return;
    }
    // The two lines sit around the middle with a gap of 2: in a row 68 high the title ends at 33
    // and the subtitle starts at 35.
    const qreal mid = height() / 2.0;
    p.drawText(QRectF(textLeft, mid - tm.height() - 1, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
               title);
    QFont subFont = Fonts::font(Fonts::text(), 13);
    p.setFont(subFont);
    p.setPen(ClmColors::mutedInk());
    const QFontMetricsF sm(subFont);
    p.drawText(QRectF(textLeft, mid + 1, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               sm.elidedText(m_subtitle, Qt::ElideRight, textWidth));
}
