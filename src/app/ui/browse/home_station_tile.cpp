/*
 * Draws the two forms a station takes in Home's list: the grid tile and the large spotlight. Both
 * stack a HomeCover, an Overlay that paints the gradient, and labels as child widgets, and place
 * them by hand in resizeEvent(). The constructors set only the station's own data; fonts, inks and
 * translated texts arrive with setFallbackSubtitle() or restyle(), which must be called once after
 * creation and again whenever strings or colours change. Hover and pulse only repaint the
 * overlays.
 */
#include "ui/browse/home_station_tile.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/player_style.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
// The sum of what resizeEvent() places there: a gap of 6, the name's 20 and the subtitle's 18.
constexpr int kTextHeight = 44; // the name and subtitle lines under a tile's cover
constexpr qreal kTileRadius = 16;
} // namespace

// The scrim and the play badge over a tile's cover.
class StationTile::Overlay : public QWidget {
public:
    // Lies over the cover, so it lets mouse events through to the tile, which handles hover and
    // taps.
    explicit Overlay(StationTile *tile) : QWidget(tile), m_tile(tile) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const bool hovered = m_tile->hovered();
        p.setOpacity(hovered ? 1.0 : 0.85);
        // The same radius as the cover, so the scrim does not darken the area outside its corners.
        // Its lower edge is 60% black (153 of 255) on hover and about 51% otherwise.
        p.fillPath(Painting::roundedRect(r, kTileRadius),
                   Painting::verticalGradient(r, {QColor(0, 0, 0, 0), QColor(0, 0, 0, 153)}));
        p.setOpacity(1.0);
        const qreal side = 40 * (hovered ? 1.0 : 0.92);
        // The centre stays 30 from the right and bottom edges, so on hover the badge grows in
        // place from 36.8 to 40, where it ends 10 from both edges.
        const QPointF centre(r.right() - 10 - 20, r.bottom() - 10 - 20);
        const QRectF badge(centre - QPointF(side / 2, side / 2), QSizeF(side, side));
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::accent);
        p.drawEllipse(badge);
        Icons::paint(p, badge.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2), Icons::Play, ClmColors::onAccent());
    }

private:
    StationTile *m_tile;
};

StationTile::StationTile(const Channel &channel, const QString &coverUrl, QWidget *parent)
    : HomeTapTarget(parent), m_channel(channel), m_cover(new HomeCover(kTileRadius, this)),
      m_overlay(new Overlay(this)), m_name(new PlainLabel(channel.name, this)), m_subtitle(new PlainLabel(this))
{
    setObjectName(QStringLiteral("stationTile"));
    // The name is drawn by a child label, so the tile itself needs it for assistive tools.
    setAccessibleName(channel.name);
    m_cover->setElevated(true);
    m_cover->setGlyph(HomeParts::glyphOf(channel.name), 42);
    m_cover->setUrl(coverUrl);
    for (PlainLabel *label : {m_name, m_subtitle}) {
        label->setElideMode(Qt::ElideRight);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_name->setObjectName(QStringLiteral("stationName"));
    m_subtitle->setObjectName(QStringLiteral("stationSubtitle"));
}

// Doubles as the tile's restyle: besides the subtitle it sets fonts and inks and repaints the
// cover and overlay. HomeStationSection::restyle() calls it for each tile.
void StationTile::setFallbackSubtitle(const QString &text)
{
    m_subtitle->setText(HomeParts::subtitleOf(m_channel, text));
    m_name->setFont(PlayerStyle::font(14, QFont::Bold));
    m_subtitle->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_name, ClmColors::fg);
    PlayerStyle::setInk(m_subtitle, ClmColors::mutedInk());
    m_overlay->update();
    m_cover->update();
}

QString StationTile::subtitle() const { return m_subtitle->text(); }

void StationTile::resizeEvent(QResizeEvent *)
{
    // A tile of 214 by 261 gets a cover 217 high, the name at 223 and the subtitle from 243 to
    // 261. Below a height of 44 the cover is empty, not negative.
    const int coverH = qMax(0, height() - kTextHeight);
    m_cover->setGeometry(0, 0, width(), coverH);
    m_overlay->setGeometry(0, 0, width(), coverH);
    m_name->setGeometry(2, coverH + 6, width() - 4, 20);
    m_subtitle->setGeometry(2, coverH + 26, width() - 4, 18);
}

void StationTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Cover, scrim and labels paint themselves as child widgets; the tile adds only the focus
    // ring, around its whole area.
    paintFocusRing(p, QRectF(rect()), kTileRadius);
}

// The overlay asks the tile for hovered() while painting, so a repaint is enough.
void StationTile::hoverChanged() { m_overlay->update(); }

// The spotlight's gradient and its pulsing frame.
class FeaturedSpotlight::Overlay : public QWidget {
public:
    explicit Overlay(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Written by the Pulse connection in the constructor and read at the next paint: 0 gives the
    // frame an opacity of 0.22, 1 gives 0.32.
    double pulse = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const QPainterPath shape = Painting::roundedRect(r, 18);
        // Nearly opaque on the left, where the text stands, and almost clear on the right, where
        // the cover shows through.
        p.fillPath(shape, Painting::linearGradient(r.topLeft(), r.topRight(),
                                                   {QColor(8, 6, 14, 240), QColor(8, 6, 14, 150), QColor(8, 6, 14, 20)},
                                                   {0.0, 0.55, 1.0}));
        p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.22 + 0.10 * pulse), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, so the widget's edge does not clip the stroke.
        p.drawPath(Painting::roundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 18));
    }
};

FeaturedSpotlight::FeaturedSpotlight(const Channel &channel, const QString &coverUrl, std::function<void()> onPlay,
                                     QWidget *parent)
    : QWidget(parent), m_channel(channel), m_onPlay(std::move(onPlay)), m_cover(new HomeCover(18, this)),
      m_overlay(new Overlay(this)), m_text(new QWidget(this)), m_kicker(new PlainLabel(m_text)),
      m_name(new PlainLabel(channel.name, m_text)), m_description(new PlainLabel(m_text)),
      m_play(new BusyButton(BusyButton::Kind::Filled, m_text)), m_pulse(new Pulse(3200, this))
{
    setObjectName(QStringLiteral("featuredSpotlight"));
    m_cover->setElevated(true);
    m_cover->setGlyph(HomeParts::glyphOf(channel.name), 72);
    m_cover->setUrl(coverUrl);
    m_kicker->setObjectName(QStringLiteral("spotlightKicker"));
    m_name->setObjectName(QStringLiteral("spotlightName"));
    m_name->setWordWrap(true);
    m_name->setMaxLines(2);
    m_description->setObjectName(QStringLiteral("spotlightDescription"));
    m_description->setWordWrap(true);
    m_description->setMaxLines(2);
    m_play->setObjectName(QStringLiteral("spotlightPlay"));
    m_play->setLeadingIcon(Icons::Play);
    m_play->setFocusPolicy(Qt::StrongFocus);

    auto *column = new QVBoxLayout(m_text);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(8);
    column->addWidget(m_kicker);
    column->addStretch(1);
    column->addWidget(m_name);
    column->addWidget(m_description);
    column->addSpacing(6);
    column->addWidget(m_play, 0, Qt::AlignLeft);
    m_text->setMaximumWidth(640);

    connect(m_play, &QAbstractButton::clicked, this, [this]() {
        // Calling an empty std::function would throw.
        if (m_onPlay)
            m_onPlay();
    });
    m_pulse->ticker()->setView(this);
    m_pulse->setStepsPerSwing(20);
    connect(m_pulse, &Pulse::valueChanged, this, [this](double v) {
        m_overlay->pulse = v;
        m_overlay->update();
    });
    // Started after its view and receiver are set, so the first value already reaches the overlay.
    m_pulse->start();
    fitHeight();
}

// An empty description counts as absent and falls through to the genre.
QString FeaturedSpotlight::descriptionOf(const Channel &channel, const QString &live)
{
    if (channel.description && !channel.description->isEmpty())
        return *channel.description;
    if (channel.genre)
        return *channel.genre;
    if (channel.collection)
        return *channel.collection;
    return live;
}

QString FeaturedSpotlight::description() const { return m_description->text(); }

void FeaturedSpotlight::restyle(const AppStrings &strings)
{
    const QString recommended = strings.t(QStringLiteral("home.recommended"));
    m_kicker->setText(recommended.toUpper());
    QFont kicker = PlayerStyle::font(11, QFont::Bold);
    kicker.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    m_kicker->setFont(kicker);
    PlayerStyle::setInk(m_kicker, ClmColors::accent);
    m_name->setFont(PlayerStyle::display(34, m_channel.name));
    // Fixed whites and not theme inks, because the gradient behind the text has the same dark
    // colours in every theme.
    PlayerStyle::setInk(m_name, Qt::white);
    m_description->setText(descriptionOf(m_channel, strings.t(QStringLiteral("home.live"))));
    m_description->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_description, QColor(255, 255, 255, 178));
    m_play->setText(strings.t(QStringLiteral("common.listen_now")));
    m_overlay->update();
}

// Takes 34% of the window's height, held between 280 and 380: a window of 800 gives 272, raised to
// 280; 1000 gives 340; 1200 gives 408, cut to 380. Without a window around it 800 is assumed, as
// its own height would otherwise feed back into the result.
void FeaturedSpotlight::fitHeight()
{
    const QWidget *w = window();
    const int windowH = w && w != this ? w->height() : 800;
    setFixedHeight(qBound(280, qRound(windowH * 0.34), 380));
}

void FeaturedSpotlight::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor may have run before the spotlight was in its final window, so the height is
    // taken again here.
    fitHeight();
}

void FeaturedSpotlight::resizeEvent(QResizeEvent *)
{
    m_cover->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // Text stays within the left 640, the same limit as the maximum width set in the constructor.
    // raise() keeps it above the overlay.
    m_text->setGeometry(0, 0, qMin(width(), 640), height());
    m_text->raise();
}
