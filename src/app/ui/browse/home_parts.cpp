/*
 * Supplies the pieces that Home's widgets share: rules for glyphs, subtitles and cover URLs,
 * lookups of objects the app provides, a cover and a clickable target. HomeCover passes its URL to
 * a NetworkImage and gives that image a Fallback to show in its place; the cover's setters write
 * into the Fallback's fields and then repaint it. HomeTapTarget turns pointer and focus events
 * into a hover flag and repaints, and subclasses paint their own look around its focus ring.
 */
#include "ui/browse/home_parts.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"
#include "ui/kit/scoped_state.h"
#include "ui/widgets/button_keys.h"
#include "ui/widgets/player_style.h"

#include <QKeyEvent>
#include <QPainter>

namespace HomeParts {

QString glyphOf(const QString &name)
{
    // A character beyond the 16-bit range, such as an emoji, takes two QChars. Cutting after the
    // first would leave half a surrogate pair.
    return name.isEmpty() ? QStringLiteral("C") : name.left(name.at(0).isHighSurrogate() ? 2 : 1);
}

QString subtitleOf(const Channel &channel, const QString &fallback)
{
    if (channel.genre)
        return *channel.genre;
    if (channel.collection)
        return *channel.collection;
    return fallback;
}

QString trackCoverUrl(const ApiClient *api, const std::optional<QString> &url)
{
    return api ? abs(*api, url) : QString();
}

ApiClient *api() { return scopedState<ApiClient>("reading the backend client for Home"); }
PlayerState *player() { return scopedState<PlayerState>("reading the player for Home"); }
LocaleState *locale() { return scopedState<LocaleState>("reading the UI language for Home"); }

} // namespace HomeParts

// Paints the box shown in place of an image. The fields are plain data without change tracking, so
// whoever writes them must call update().
class HomeCover::Fallback : public QWidget {
public:
    explicit Fallback(QWidget *parent) : QWidget(parent) {}
    QString glyph;
    qreal size = 16;
    qreal radius = 0;
    bool elevated = false;
    Icons::Name icon = Icons::MusicNote;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor box = elevated ? ClmColors::elevated : QColor(0x1a, 0x14, 0x26);
        p.fillPath(Painting::roundedRect(QRectF(rect()), radius), box);
        p.setPen(ClmColors::accent);
        if (glyph.isEmpty()) {
            // The icon's side is 45 percent of the shorter edge: a 40 by 40 cover gets an icon of
            // 18, centred.
            const qreal side = qMin(width(), height()) * 0.45;
            Icons::paint(p, QRectF(QPointF(0, 0), QSizeF(side, side)).translated(QRectF(rect()).center() - QPointF(side / 2, side / 2)),
                         icon, ClmColors::accent);
            return;
        }
        p.setFont(PlayerStyle::display(size, glyph));
        p.drawText(rect(), Qt::AlignCenter, glyph);
    }
};

HomeCover::HomeCover(qreal radius, QWidget *parent) : QWidget(parent), m_image(new NetworkImage(this))
{
    m_fallback = new Fallback(m_image);
    // The box and the image get the same radius, so the corners do not change when one replaces
    // the other.
    m_fallback->radius = radius;
    m_image->setRadius(radius);
    m_image->setFallback(m_fallback);
    m_image->setDecodeMaxSide(512);
    // Mouse events pass through the cover and its children to the widget beneath, so a click on a
    // cover inside a row presses the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeCover::setUrl(const QString &url) { m_image->setUrl(url); }

// The pixel size does not follow the cover's size; an owner that resizes the cover must call this
// again, as VinylDisc::setDiameter does.
void HomeCover::setGlyph(const QString &glyph, qreal pixelSize)
{
    m_glyph = glyph;
    m_fallback->glyph = glyph;
    m_fallback->size = pixelSize;
    m_fallback->update();
}

void HomeCover::setElevated(bool elevated)
{
    m_fallback->elevated = elevated;
    m_fallback->update();
}

void HomeCover::setIcon(Icons::Name icon)
{
    m_fallback->icon = icon;
    m_fallback->update();
}

void HomeCover::resizeEvent(QResizeEvent *) { m_image->setGeometry(rect()); }

HomeTapTarget::HomeTapTarget(QWidget *parent) : QAbstractButton(parent)
{
    // Strong focus comes from a click as well as from Tab, so the ring also appears after a mouse
    // press.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Draws nothing but the ring. A subclass that overrides this must call paintFocusRing itself to
// keep it.
void HomeTapTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()), 12);
}

void HomeTapTarget::paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const
{
    if (!hasFocus())
        return;
    painter.save();
    painter.setPen(QPen(ClmColors::accent, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide, so an inset of 1 keeps the whole stroke within the given rectangle.
    painter.drawPath(Painting::roundedRect(rect.adjusted(1, 1, -1, -1), radius));
    painter.restore();
}

void HomeTapTarget::keyPressEvent(QKeyEvent *event)
{
    // Keys that pressOnEnter does not take go on to the base class, which handles Space.
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

void HomeTapTarget::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The flag changes before the hook runs, so an override of hoverChanged that asks hovered()
    // gets the new value.
    m_hovered = true;
    hoverChanged();
    update();
}

void HomeTapTarget::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    hoverChanged();
    update();
}

// The ring is drawn from hasFocus(), so both gaining and losing focus need a repaint.
void HomeTapTarget::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void HomeTapTarget::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}
