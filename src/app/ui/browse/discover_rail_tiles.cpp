/*
 * Builds the tiles of a sideways rail and the scroll area that holds them. A tile's kind picks its
 * size, corner radius and placeholder once, in the constructor; restyle() then sets fonts and
 * colours, there and again on each palette change. Mouse and keyboard both end in tap(), which
 * runs the stored action. The tile itself paints just the focus or hover ring, while its child
 * widgets draw the rest. The rail keeps its tiles in front of a trailing stretch and leaves
 * vertical wheel turns to the page.
 */
#include "ui/browse/discover_rail_tiles.h"

#include "ui/browse/catalog_row.h"
#include "ui/browse/home_parts.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The round play mark in the corner of a station's cover.
class PlayBadge : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::accent);
        p.drawEllipse(rect());
        Icons::paint(p, QRectF(rect()).adjusted(7, 7, -7, -7), Icons::Play, ClmColors::onAccent());
    }
};

// Counted twice on purpose: added to the rail's fixed height and used as the row's bottom margin,
// so the tiles keep the full height the caller asked for.
constexpr int kBarRoom = 12;

} // namespace

DiscoverRailTile::DiscoverRailTile(Kind kind, const QString &name, const QString &subtitle, const QString &coverUrl,
                                   std::function<void()> tap, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_tap(std::move(tap))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    int width = 132;
    int imageSide = 120;
    qreal radius = 12;
    QString letter;
    switch (kind) {
    case Kind::Station:
        setObjectName(QStringLiteral("discoverStationTile"));
        letter = HomeParts::glyphOf(name);
        break;
    case Kind::Album:
        setObjectName(QStringLiteral("discoverAlbumTile"));
        width = 124;
        imageSide = 112;
        radius = 10;
        letter = Icons::glyph(Icons::Album);
        break;
    case Kind::Artist:
        setObjectName(QStringLiteral("discoverArtistItem"));
        width = 96;
        imageSide = 72;
        radius = 36;
        letter = CatalogRow::initial(name);
        break;
    }
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_cover = new NetworkImage(this);
    m_cover->setRadius(radius);
    // An artist's cover is a 72 by 72 square which the radius of 36 makes a circle, centred in the
    // 96-wide tile. The other covers span the tile's width: 132 by 120 for a station, 124 by 112
    // for an album.
    m_cover->setFixedSize(kind == Kind::Artist ? imageSide : width, imageSide);
    m_cover->setDecodeMaxSide(2 * imageSide);
    m_placeholder = new PlainLabel(letter, m_cover);
    m_placeholder->setObjectName(QStringLiteral("tilePlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_cover->setFallback(m_placeholder);
    m_cover->setUrl(coverUrl);
    column->addWidget(m_cover, 0, kind == Kind::Artist ? Qt::AlignHCenter : Qt::Alignment());
    if (kind == Kind::Station) {
        m_badge = new PlayBadge(m_cover);
        // Placed by hand, so the cover's fixed size must be set before this. On a station's 132 by
        // 120 cover the badge lands at (92, 80), 8 pixels from the right and bottom edges.
        m_badge->setGeometry(m_cover->width() - 40, m_cover->height() - 40, 32, 32);
        m_badge->raise();
    }
    m_name = new PlainLabel(name, this);
    m_name->setObjectName(QStringLiteral("tileName"));
    m_name->setElideMode(Qt::ElideRight);
    if (kind == Kind::Artist) {
        m_name->setWordWrap(true);
        m_name->setMaxLines(2);
        m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    column->addWidget(m_name);
    // An artist tile drops the subtitle it was given and m_subtitle stays null, so code that uses
    // the label has to check it first.
    if (kind != Kind::Artist) {
        m_subtitle = new PlainLabel(subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        m_subtitle->setElideMode(Qt::ElideRight);
        column->addWidget(m_subtitle);
    }
    column->addStretch(1);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QString DiscoverRailTile::nameText() const { return m_name->text(); }

QString DiscoverRailTile::subtitleText() const { return m_subtitle ? m_subtitle->text() : QString(); }

QString DiscoverRailTile::placeholderText() const { return m_placeholder->text(); }

void DiscoverRailTile::tap()
{
    if (m_tap)
        m_tap();
}

void DiscoverRailTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the tile and released outside does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

void DiscoverRailTile::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget has no key that activates it, so Space is handled here along with Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DiscoverRailTile::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void DiscoverRailTile::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void DiscoverRailTile::paintEvent(QPaintEvent *)
{
    // Focus wins over hover: a focused tile gets the ring in full accent, a merely hovered one at
    // 40 % opacity.
    if (!hasFocus() && !m_hover)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = ClmColors::accent;
    if (!hasFocus())
        ring.setAlphaF(0.4);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // The ring's path runs one pixel outside the cover, and the radius grows by the same pixel so
    // that the corners stay parallel to the cover's.
    p.drawRoundedRect(QRectF(m_cover->geometry()).adjusted(-1, -1, 1, 1), m_cover->radius() + 1, m_cover->radius() + 1);
}

void DiscoverRailTile::restyle()
{
    m_cover->setPlaceholderColor(ClmColors::elevated);
    if (m_kind == Kind::Album) {
        // The album placeholder is a glyph from Icons, so it needs the icon font; a text font goes
        // to the letters of the other two kinds.
        m_placeholder->setFont(Icons::font(40));
        PlayerStyle::setInk(m_placeholder, ClmColors::mutedInk());
    } else {
        m_placeholder->setFont(m_kind == Kind::Artist ? PlayerStyle::font(28, QFont::Bold)
                                                      : PlayerStyle::display(36, m_placeholder->text()));
        PlayerStyle::setInk(m_placeholder, ClmColors::accent);
    }
    m_placeholder->setAutoFillBackground(true);
    QPalette pal = m_placeholder->palette();
    pal.setColor(QPalette::Window, ClmColors::elevated);
    m_placeholder->setPalette(pal);
    m_name->setFont(m_kind == Kind::Artist ? PlayerStyle::font(12, QFont::DemiBold) : PlayerStyle::font(14, QFont::Bold));
    PlayerStyle::setInk(m_name, ClmColors::fg);
    if (m_subtitle) {
        m_subtitle->setFont(PlayerStyle::font(12));
        PlayerStyle::setInk(m_subtitle, ClmColors::mutedInk());
    }
    update();
}

DiscoverRail::DiscoverRail(int height, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("discoverRail"));
    // Room under the tiles for the sideways scroll bar.
    setFixedHeight(height + kBarRoom);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(16, 0, 16, kBarRoom);
    m_row->setSpacing(12);
    // This stretch stays the last item in the row. It takes up the spare width, so a few tiles
    // gather at the left instead of spreading out.
    m_row->addStretch(1);
    setWidget(content);
}

void DiscoverRail::addTile(QWidget *tile)
{
    // The last index belongs to the stretch, so inserting there puts the tile just before it: with
    // two tiles the count is 3 and the new one goes in at 2. The layout also makes the tile a
    // child of the rail's content.
    m_row->insertWidget(m_row->count() - 1, tile, 0, Qt::AlignTop);
    m_tiles.append(tile);
}

void DiscoverRail::wheelEvent(QWheelEvent *event)
{
    // A vertical wheel belongs to the page; only sideways scrolling moves the rail.
    if (event->angleDelta().x() == 0) {
        // An ignored wheel event travels up to the parent widget, which lets the page scroll while
        // the pointer is over a rail.
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}
