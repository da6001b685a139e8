/*
 * Turns the cache kind of a track into a word and a colour, then paints them as a dot with a
 * label. sync() must run once before there is a word to show; later calls with the same result
 * cause no layout or repaint.
 */
#include "ui/player/cache_status_dot.h"

#include "ui/kit/clm_colors.h"
#include "ui/player/mini_bar_parts.h"
#include "ui/widgets/player_style.h"

#include <QPainter>

CacheStatusDot::CacheStatusDot(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cacheDot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_font = PlayerStyle::font(10, QFont::DemiBold);
}

void CacheStatusDot::sync(std::optional<CacheKind> kind)
{
    QString text;
    QColor color;
    if (kind == CacheKind::full) {
        text = QStringLiteral("cached");
        color = MiniBarParts::ecoGreen();
    } else if (kind == CacheKind::intro) {
        text = QStringLiteral("preview");
        // Reached for an unset kind too, as an empty optional equals neither value above.
        color = QColor::fromRgba(0xFFFFB020);
    } else {
        text = QStringLiteral("online");
        color = ClmColors::muted;
    }
    if (text != m_text || color != m_color) {
        m_text = text;
        m_color = color;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
}

// Dot 7, gap 4, the word and 1 spare pixel: a word 40 wide gives 52. The 7 + 4 must match the 11
// at which paintEvent() starts the text.
QSize CacheStatusDot::sizeHint() const { return {7 + 4 + QFontMetrics(m_font).horizontalAdvance(m_text) + 1, 14}; }

void CacheStatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(0, (height() - 7) / 2.0, 7, 7));
    // The label is small body text: the status colour, made legible on the bar.
    p.setPen(ClmColors::onSurfaces(m_color));
    p.setFont(m_font);
    p.drawText(QRectF(11, 0, width() - 11, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
