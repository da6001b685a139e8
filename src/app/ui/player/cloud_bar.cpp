/*
 * Builds the mini player bar for cloud tracks and keeps it in step with the player. The
 * constructor lays out the parts once; sync() then reads the player, the cover palette and the
 * offline state and passes texts, colours and visibility on to them. The bar paints its blurred
 * backdrop and, above that, the thumbnail's glow, which it keeps as an image between repaints. A
 * left click released inside the bar calls onTap.
 */
#include "ui/player/cloud_bar.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "state/cover_palette_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/player/cache_status_dot.h"
#include "ui/player/cover_thumb.h"
#include "ui/player/mini_bar_parts.h"
#include "ui/player/progress_rail.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using MiniBarParts::setTextIfChanged;

CloudBar::CloudBar(QWidget *owner, PlayerState *player) : BackdropBlur(owner), m_player(player)
{
    setObjectName(QStringLiteral("cloudBar"));
    setRadius(MiniBarParts::kRadius);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 10, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setSpacing(4);
    thumb = new CoverThumb(this);
    row->addWidget(thumb);
    row->addSpacing(10);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    title = new PlainLabel(this);
    title->setObjectName(QStringLiteral("miniTitle"));
    title->setElideMode(Qt::ElideRight);
    title->setFont(PlayerStyle::font(14, QFont::Bold));
    auto *sub = new QHBoxLayout();
    sub->setSpacing(0);
    leaf = new PaintedWidget(
        [](QPainter &p, const QRect &r) { Icons::paint(p, QRectF(r), Icons::Eco, MiniBarParts::ecoGreen()); }, this);
    leaf->setObjectName(QStringLiteral("ecoLeaf"));
    leaf->setFixedSize(12, 12);
    // A widget rather than layout spacing, so that the gap can be hidden together with the leaf
    // and the artist then starts at the left edge.
    leafGap = new QWidget(this);
    leafGap->setFixedWidth(4);
    artist = new PlainLabel(this);
    artist->setObjectName(QStringLiteral("miniArtist"));
    artist->setElideMode(Qt::ElideRight);
    artist->setFont(PlayerStyle::font(12));
    xf = new PlainLabel(this);
    xf->setObjectName(QStringLiteral("xfLabel"));
    xf->setFont(PlayerStyle::font(10, QFont::Bold));
    dot = new CacheStatusDot(this);
    sub->addWidget(leaf, 0, Qt::AlignVCenter);
    sub->addWidget(leafGap);
    sub->addWidget(artist, 1);
    sub->addSpacing(8);
    sub->addWidget(xf, 0, Qt::AlignVCenter);
    // Also a widget, since it is needed only when both the crossfade label and the dot show.
    xfGap = new QWidget(this);
    xfGap->setFixedWidth(8);
    sub->addWidget(xfGap);
    sub->addWidget(dot, 0, Qt::AlignVCenter);
    texts->addStretch();
    texts->addWidget(title);
    texts->addLayout(sub);
    texts->addStretch();
    row->addLayout(texts, 1);
    row->addSpacing(8);

    MiniBarParts::addTransportButtons(this, row, QStringLiteral("mini"), queue, previous, play, next);
    heart = new ClmButton(Icons::HeartOutline, this);
    heart->setObjectName(QStringLiteral("miniFavorite"));
    heart->setGlyphSize(22);
    row->addWidget(heart, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto *railRow = new QHBoxLayout();
    railRow->setContentsMargins(6, 0, 8, 0);
    rail = new ProgressRail(player, this);
    railRow->addWidget(rail);
    column->addLayout(railRow);
    column->addSpacing(5);
}

// Reads the current state afresh at each call, so it may be called after any change. Without a
// track it returns early and the bar keeps its last look.
void CloudBar::sync(bool eco, const AppStrings &s)
{
    const std::optional<NowPlaying> &np = m_player->nowPlaying();
    if (!np)
        return;
    AppScope *scope = AppScope::current();
    CoverPaletteState *palette = scope->read<CoverPaletteState>();
    const Track &track = np->track;
    // Until the palette has colours of its own, the app's accent and elevated colours stand in.
    const QColor accent = palette->accentColor().value_or(ClmColors::accent);
    const QColor base = palette->baseColor().value_or(ClmColors::elevated);
    ApiClient *api = scope->read<ApiClient>();
    const bool playing = m_player->playing();

    // Surface.
    const QColor tint = Painting::withAlpha(base, eco ? 0.98 : 0.78);
    if (tint != m_tint) {
        m_tint = tint;
        setTint(tint);
    }
    if (sigma() != (eco ? 0 : 12))
        setSigma(eco ? 0 : 12);
    // The thumbnail counts as active only while sound is playing outside eco mode; paintEvent()
    // takes the strength of the glow from it.
    thumb->sync(abs(*api, track.coverUrl), playing && !eco, accent, base);

    setTextIfChanged(title, track.title);
    setTextIfChanged(artist, track.artistName);
    PlayerStyle::setInk(title, ClmColors::fg);
    PlayerStyle::setInk(artist, ClmColors::muted);
    leaf->setVisible(eco);
    leafGap->setVisible(eco);
    const int crossfade = m_player->crossfadeMs();
    xf->setVisible(crossfade > 0);
    xfGap->setVisible(crossfade > 0 && track.id > 0);
    // Whole seconds, with the rest cut off: 2500 ms shows XF2.
    if (crossfade > 0)
        setTextIfChanged(xf, QStringLiteral("XF") + QString::number(crossfade / 1000));
    PlayerStyle::setInk(xf, Painting::withAlpha(ClmColors::accent, 0.85));
    // Only tracks with an id above 0 have their cache kind looked up; for others the dot is
    // hidden.
    dot->setVisible(track.id > 0);
    if (track.id > 0)
        dot->sync(scope->read<OfflineState>()->kindFor(track.id));

    const int queueLength = int(m_player->queue().size());
    queue->setBadge(queueLength > 0 ? std::optional<int>(queueLength) : std::nullopt);
    queue->setToolTip(s.t(QStringLiteral("player.queue")));
    previous->setToolTip(s.previous());
    next->setToolTip(s.skip());
    // Follows what the user wants rather than playing(), which drives the thumbnail, so the button
    // can show Pause before playing() turns true.
    play->setGlyph(m_player->wantPlaying() ? Icons::Pause : Icons::Play);
    play->setToolTip(m_player->wantPlaying() ? s.pause() : s.play());
    play->setFill(ClmColors::accent);
    play->setColor(ClmColors::accentInk);
    for (ClmButton *b : {queue, previous, next})
        b->setColor(ClmColors::fg);
    rail->sync(track, accent);
}

void CloudBar::restyle()
{
    thumb->restyle();
    rail->update();
    update();
}

// Order matters: the backdrop first, then the glow over it. Child widgets are painted after their
// parent, so the thumbnail covers the middle of the glow and its edge remains visible.
void CloudBar::paintEvent(QPaintEvent *event)
{
    BackdropBlur::paintEvent(event);
    // The thumbnail's glow, beneath it, inside the bar's outline.
    const double t = thumb->active();
    const int reach = CoverThumb::kGlowReach;
    // The thumbnail's rectangle grown by the glow's reach and cut to the bar. A repaint that
    // doesn't touch it, or a glow faded to almost nothing, ends here.
    const QRect area = thumb->geometry().adjusted(-reach, -reach, reach, reach).intersected(rect());
    if (t <= 0.001 || !event->region().intersects(area))
        return;
    const QColor color = Painting::withAlpha(thumb->accent(), 0.45 * t);
    const qreal dpr = devicePixelRatioF();
    // These values decide whether the kept image still fits; anything new that alters the glow's
    // look must be compared here as well. The pixel ratio is among them because the window can
    // move to a screen with another scale.
    if (color != m_glowColor || area != m_glowArea || size() != m_glowBarSize || m_glow.devicePixelRatio() != dpr) {
        // Drawn once per look: the repaints of the rail and the corners come
        // far more often than the glow changes.
        m_glowColor = color;
        m_glowArea = area;
        m_glowBarSize = size();
        // Allocated in device pixels: an area of 60 by 60 at ratio 2 takes 120 by 120. Setting the
        // ratio afterwards lets the painter go on in logical units.
        m_glow = QImage(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_glow.setDevicePixelRatio(dpr);
        m_glow.fill(Qt::transparent);
        QPainter g(&m_glow);
        g.setRenderHint(QPainter::Antialiasing);
        // Shifts the origin so that the shapes below can use the bar's own coordinates: with the
        // area at (4, 2), the bar's point (4, 2) lands on the image's corner.
        g.translate(-area.topLeft());
        // The clip follows the rounded outline, so the glow doesn't spill over the bar's corners.
        g.setClipPath(Painting::roundedRect(QRectF(rect()), MiniBarParts::kRadius));
        Painting::drawGlow(g, Painting::roundedRect(QRectF(thumb->geometry()), 12), color, 10);
    }
    QPainter p(this);
    p.drawImage(area.topLeft(), m_glow);
}

// Pressing another button resets the flag, so that a tap needs the left button as the latest
// press.
void CloudBar::mousePressEvent(QMouseEvent *event) { m_pressed = event->button() == Qt::LeftButton; }

void CloudBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging out of the bar before letting go cancels the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback, so no member is written after onTap has run.
    m_pressed = false;
    if (tap && onTap)
        onTap();
}
