/*
 * Shows recommendations for the track that is playing: a list similar to it and a trending list. A
 * player notification runs sync(), which updates the text and, while the pane is visible, starts
 * _load() for a track it has not loaded yet. _load() fetches both lists one after the other, fills
 * the sections with tiles and lets syncBody() choose between progress ring, lists and message. A
 * generation counter makes a newer load overrule an older one that is still waiting. Tapping a
 * tile leads to _play(), whose new track comes back through the player's notification.
 */
#include "ui/player/player_discover_pane.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/discover_pane_tile.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

// The track id is put straight after the closing slash, so track 42 asks for
// "/api/radio/similar/42".
const QString kSimilarPath = QStringLiteral("/api/radio/similar/");
const QString kTrendingPath = QStringLiteral("/api/discover/trending");

// One list of recommendations: the reply is the list itself or a map whose
// "tracks" entry holds it. Entries that are not maps and tracks that cannot
// be played are left out; any failure gives an empty list.
QCoro::Task<QList<Track>> fetchTracks(ApiClient *api, QString path, int limit)
{
    // The path is a by-value parameter because callers pass a temporary, and the coroutine still
    // needs it after it suspends.
    QList<Track> out;
    ApiClient::Query query;
    query.append({QStringLiteral("limit"), QString::number(limit)});
    try {
        const JsonValue reply = co_await api->get(path, query);
        const JsonValue list = reply.isMap() ? reply.toMap().value(QLatin1String("tracks")) : reply;
        if (list.isArray()) {
            const JsonList items = list.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                const JsonValue item = items.at(i);
                if (!item.isMap())
                    continue;
                Track track = Track::fromJson(item.toMap());
                if (!track.audioUrl.isEmpty())
                    out.append(std::move(track));
            }
        }
    } catch (...) {
        logSetAside(lcApi(), "loading recommendations for the player");
        // An entry that throws while being read ends up here as well, after earlier ones were
        // appended, so the partial list is emptied to keep the result all or nothing.
        out.clear();
    }
    co_return out;
}

PlainLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

PlayerDiscoverPane::PlayerDiscoverPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlayerDiscoverPane"));
    AppScope *scope = AppScope::current();
    m_player = scope->watch<PlayerState>(this, [this]() { sync(); });
    m_offline = scope->watch<OfflineState>(this, [this]() { syncOffline(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_nothing = wrappedLabel(QStringLiteral("Nothing playing"), this);
    m_nothing->setObjectName(QStringLiteral("discoverNothingPlaying"));
    m_nothing->setAlignment(Qt::AlignCenter);
    // This label and the content widget have the same stretch, but sync() shows exactly one of
    // them, so the shown one gets the whole pane.
    root->addWidget(m_nothing, 1);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("discoverPaneContent"));
    root->addWidget(m_content, 1);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 24); // the hint clears the page dots
    column->setSpacing(0);

    // Header: the heading and, when the cache holds anything, the offline chip.
    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 12, 20, 4);
    header->setSpacing(8);
    m_heading = new PlainLabel(QStringLiteral("Discover"), m_content);
    m_heading->setObjectName(QStringLiteral("discoverPaneHeading"));
    header->addWidget(m_heading, 1);
    // The chip paints its own pill and icon: a radius of half the height makes the ends round, and
    // the half-pixel inset keeps the shape inside the widget.
    m_chip = new PaintedWidget([](QPainter &p, const QRect &r) {
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(Painting::roundedRect(box, box.height() / 2), Painting::withAlpha(ClmColors::accent, 0.16));
        // The extra 0.5 centres the icon for odd heights: in a chip 21 high starting at 0,
        // center().y() is 10, so the icon runs from 2.5 to 18.5, around the middle at 10.5.
        Icons::paint(p, QRectF(r.left() + 8, r.center().y() - 8 + 0.5, 16, 16), Icons::Download, ClmColors::accent);
    }, m_content);
    m_chip->setObjectName(QStringLiteral("offlineChip"));
    auto *chipRow = new QHBoxLayout(m_chip);
    // The left margin keeps the text off the painted icon: 8 before it, 16 for its width and 4
    // after it, 28 in all. It has to change together with the icon's rectangle above.
    chipRow->setContentsMargins(8 + 16 + 4, 3, 10, 3);
    m_chipText = new PlainLabel(m_chip);
    m_chipText->setObjectName(QStringLiteral("offlineChipText"));
    chipRow->addWidget(m_chipText);
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_because = new PlainLabel(m_content);
    m_because->setObjectName(QStringLiteral("discoverBecause"));
    m_because->setMaxLines(2);
    m_because->setContentsMargins(20, 0, 20, 0);
    column->addWidget(m_because);
    column->addSpacing(8);

    // The body: a progress ring while loading, else the lists or the message.
    m_spinnerBox = new QWidget(m_content);
    m_spinnerBox->setObjectName(QStringLiteral("discoverLoading"));
    auto *spinnerLayout = new QVBoxLayout(m_spinnerBox);
    m_spinner = new ProgressRing(m_spinnerBox);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    column->addWidget(m_spinnerBox, 1);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("discoverList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *lists = new QWidget(m_scroll);
    auto *listColumn = new QVBoxLayout(lists);
    listColumn->setContentsMargins(16, 8, 16, 24);
    listColumn->setSpacing(0);
    // Builds one titled section and hands its heading and tile layout back through the reference
    // parameters. The space below is a margin inside the box rather than a spacer in the column,
    // so it disappears when the section is hidden.
    auto section = [lists, listColumn](const QString &name, const QString &title, int below, PlainLabel *&heading,
                                        QVBoxLayout *&tiles) {
        auto *box = new QWidget(lists);
        box->setObjectName(name);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, below);
        layout->setSpacing(0);
        heading = new PlainLabel(title, box);
        layout->addWidget(heading);
        layout->addSpacing(8);
        tiles = new QVBoxLayout();
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(0);
        layout->addLayout(tiles);
        listColumn->addWidget(box);
        return box;
    };
    m_similarSection = section(QStringLiteral("similarSection"), QStringLiteral("Similar vibes"), 16, m_similarHeading,
                               m_similarList);
    m_trendingSection = section(QStringLiteral("trendingSection"), QStringLiteral("Trending now"), 0, m_trendingHeading,
                                m_trendingList);
    // Takes up the spare height, so short lists stay at the top instead of spreading over the
    // viewport.
    listColumn->addStretch();
    m_scroll->setWidget(lists);
    // The lists lie on the player's backdrop (setWidget turns filling on).
    lists->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_messageLabel = wrappedLabel(QString(), m_content);
    m_messageLabel->setObjectName(QStringLiteral("discoverMessage"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_messageLabel, 1);

    m_hint = new PlainLabel(QStringLiteral("Swipe right · Now playing"), m_content);
    m_hint->setObjectName(QStringLiteral("discoverHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_hint);

    // From here on all child widgets exist, which restyle() and the sync methods rely on. The pane
    // is not visible during construction, so the closing sync() sets texts and visibility but
    // starts no load.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    syncOffline();
    syncBody();
    sync();
}

PlayerDiscoverPane::~PlayerDiscoverPane() = default;

// Returns a copy, so callers keep a stable track even when the player moves on; the result is
// empty without a player or a playing item.
std::optional<Track> PlayerDiscoverPane::current() const
{
    if (!m_player || !m_player->nowPlaying())
        return std::nullopt;
    return m_player->nowPlaying()->track;
}

// isVisibleTo() ignores whether the pane itself is on screen, but it does count the content widget
// in between, so the text is also empty while nothing plays.
QString PlayerDiscoverPane::offlineChipText() const { return m_chip->isVisibleTo(this) ? m_chipText->text() : QString(); }

void PlayerDiscoverPane::sync()
{
    const std::optional<Track> track = current();
    m_nothing->setVisible(!track);
    m_content->setVisible(bool(track));
    if (!track)
        return;
    m_because->setText(QStringLiteral("AI · because you're listening to ") + track->title);
    // Only a shown pane loads; a hidden one catches up when it shows.
    if (!isVisible())
        return;
    // A running load counts before a finished one. If A is loaded, B is loading and the player
    // returns to A, the ids differ and A is loaded again; otherwise B's reply would replace A's
    // lists.
    const bool loadsIt = m_loadingFor ? *m_loadingFor == track->id : m_loadedId == track->id;
    if (!loadsIt)
        startLoad(track->id);
}

void PlayerDiscoverPane::syncOffline()
{
    const int count = m_offline->songCount();
    m_chipText->setText(QString::number(count) + QStringLiteral(" offline"));
    m_chip->setVisible(count > 0);
}

void PlayerDiscoverPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reads and clears the flag in one step: the first show finds false and goes to sync(), while
    // a show after a hide finds true and may retry. The widget already counts as visible here, so
    // sync() gets past its visibility check.
    const bool shownAgain = std::exchange(m_hiddenAfterShow, false);
    const std::optional<Track> track = current();
    // Shown again for a track whose load found nothing: one more try.
    if (track && shownAgain && !m_loadingFor && m_loadedId == track->id && m_similar.isEmpty() && m_trending.isEmpty())
        startLoad(track->id);
    else
        sync();
}

void PlayerDiscoverPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // As wide as the page, up to the width of the player's other columns,
    // centred.
    const int side = qMax(0, width() - PlayerScreen::kMaxColumnWidth) / 2;
    // The guard avoids needless layout passes while the width changes but the margin does not. A
    // pane 100 wider than the column limit gets 50 on either side, and a narrower one gets 0.
    if (layout()->contentsMargins().left() != side)
        layout()->setContentsMargins(side, 0, side, 0);
}

void PlayerDiscoverPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_hiddenAfterShow = true;
}

void PlayerDiscoverPane::startLoad(qint64 trackId) { fireAndForget(_load(trackId)); }

QCoro::Task<> PlayerDiscoverPane::_load(qint64 trackId)
{
    // Skips a track whose lists are already in place with no load running. A finished load that
    // found nothing passes, which is what lets showEvent() try again.
    if (!m_loadingFor && m_loadedId == trackId && (!m_similar.isEmpty() || !m_trending.isEmpty()))
        co_return;
    ApiClient *api = AppScope::current()->read<ApiClient>();
    // Marks this load as the newest. If track 7 loads as generation 1 and track 9 then starts
    // generation 2, the reply for 7 finds 1 != 2 and leaves without touching the loading fields,
    // which by then belong to track 9.
    const quint64 generation = ++m_generation;
    // Set before the first wait, so that a player notification arriving during the load finds the
    // same id in sync() and does not start a second one.
    m_loadingFor = trackId;
    m_loading = true;
    m_message.reset();
    syncBody();

    QPointer<PlayerDiscoverPane> self(this);
    // The pane must be checked after each wait before a member is touched. Because the requests
    // run in turn, an overruled load stops here without asking for the trending list.
    QList<Track> similar = co_await fetchTracks(api, kSimilarPath + QString::number(trackId), kSimilarLimit);
    // A reply for a track the pane no longer loads for, or for a pane that
    // is gone, is dropped.
    if (!self || generation != m_generation)
        co_return;
    QList<Track> trending = co_await fetchTracks(api, kTrendingPath, kTrendingLimit);
    if (!self || generation != m_generation)
        co_return;

    m_similar = std::move(similar);
    m_trending = std::move(trending);
    fillSection(m_similarSection, m_similarList, m_similarTiles, m_similar);
    fillSection(m_trendingSection, m_trendingList, m_trendingTiles, m_trending);
    // Recorded even when both lists came back empty. Otherwise the sync() at the end would see an
    // unloaded track and start the same load over and over.
    m_loadedId = trackId;
    m_loadingFor.reset();
    m_loading = false;
    // The message is set only when both lists are empty; a single filled list is enough to show
    // the scroll area, with the empty section hidden.
    if (m_similar.isEmpty() && m_trending.isEmpty())
        m_message = QStringLiteral("No recommendations yet");
    syncBody();
    // The player may have moved on while the pane was hidden and the load ran.
    sync();
}

// The callbacks own a copy of the track and hold the pane through a guarded pointer, so they
// depend neither on the list the tile came from nor on the pane outliving the tile. The first
// plays the track, the second adds it to the queue.
DiscoverPaneTile *PlayerDiscoverPane::_tile(ApiClient *api, const Track &track)
{
    QPointer<PlayerDiscoverPane> self(this);
    auto *tile = new DiscoverPaneTile(
        track, abs(*api, track.coverUrl),
        [self, track]() {
            if (self)
                fireAndForget(self->_play(track));
        },
        [self, track]() {
            if (self)
                fireAndForget(self->_play(track, true));
        });
    return tile;
}

QCoro::Task<> PlayerDiscoverPane::_play(Track track, bool enqueue)
{
    PlayerState *player = m_player;
    if (!player)
        co_return;
    if (enqueue) {
        player->enqueue(track);
        SnackBarHost::showText(this, QStringLiteral("Queued · ") + track.title);
        co_return;
    }
    // The chosen track goes first, which is why playback starts at index 0. The followers come
    // from the similar list even when the tile was in the trending section.
    QList<Track> queue{track};
    for (const Track &t : std::as_const(m_similar)) {
        // The size includes the chosen track, so stopping above kQueueFollowers leaves that track
        // plus at most kQueueFollowers others. Its own entry in the similar list is skipped and
        // uses up no place.
        if (queue.size() > kQueueFollowers)
            break;
        if (t.id != track.id)
            queue.append(t);
    }
    // The player keeps a failure in its error text, which the player screen
    // shows; the pane follows the new track when the player notifies.
    try {
        // The queue is complete before this wait, because the player's notification can start a
        // load that replaces m_similar and the tiles.
        co_await player->playQueue(std::move(queue), QStringLiteral("Discover"), false, 0);
    } catch (...) {
        logSetAside(lcUi(), "playing a recommendation");
    }
}

void PlayerDiscoverPane::fillSection(QWidget *section, QVBoxLayout *tiles, QList<DiscoverPaneTile *> &shown,
                                     const QList<Track> &tracks)
{
    // The spaces between the tiles go with them.
    while (QLayoutItem *item = tiles->takeAt(0))
        delete item;
    // Later: a tile may be the one whose tap led here.
    for (DiscoverPaneTile *tile : std::as_const(shown)) {
        // Deleting a layout item leaves its widget alive, so the tiles are tracked in `shown` and
        // removed here. Hiding and unparenting take a tile out of the section at once, while the
        // deletion waits for the event loop.
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    shown.clear();
    ApiClient *api = AppScope::current()->read<ApiClient>();
    // At most kShown tiles are made, but the caller keeps the full list, from which _play() draws
    // its followers.
    for (qsizetype i = 0; i < tracks.size() && i < kShown; ++i) {
        DiscoverPaneTile *tile = _tile(api, tracks.at(i));
        tiles->addWidget(tile);
        tiles->addSpacing(8);
        shown.append(tile);
    }
    // Hides the heading along with the tiles, since both live in the section's box.
    section->setVisible(!tracks.isEmpty());
}

void PlayerDiscoverPane::syncBody()
{
    // At most one of ring, lists and message is visible. Loading hides the other two, so the
    // previous track's lists, still held during a load, are not seen. With neither a load nor a
    // message the lists show, even before anything was fetched.
    const bool lists = !m_message || !m_similar.isEmpty() || !m_trending.isEmpty();
    m_spinnerBox->setVisible(m_loading);
    m_scroll->setVisible(!m_loading && lists);
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(!m_loading && !lists);
}

void PlayerDiscoverPane::restyle()
{
    m_heading->setFont(PlayerStyle::display(24, m_heading->text()));
    PlayerStyle::setInk(m_heading, ClmColors::fg);
    for (PlainLabel *heading : {m_similarHeading, m_trendingHeading}) {
        heading->setFont(PlayerStyle::display(16, heading->text()));
        PlayerStyle::setInk(heading, ClmColors::fg);
    }
    m_chipText->setFont(PlayerStyle::font(12, QFont::DemiBold));
    PlayerStyle::setInk(m_chipText, ClmColors::fg);
    // The chip's fill and icon take their colour inside its paint callback, so it needs a repaint
    // where the labels are given a new ink.
    m_chip->update();
    m_nothing->setFont(PlayerStyle::font(16, QFont::Medium));
    PlayerStyle::setInk(m_nothing, ClmColors::fg);
    m_because->setFont(PlayerStyle::font(13));
    m_messageLabel->setFont(PlayerStyle::font(14));
    m_hint->setFont(PlayerStyle::font(12));
    for (PlainLabel *label : {m_because, m_messageLabel, m_hint})
        PlayerStyle::setInk(label, ClmColors::mutedInk());
}
