/*
 * Builds one page of the player's pager and keeps it in step. The constructor makes the whole
 * widget tree at once, including the rows that a page shows only for the playing track, so sync()
 * has to change just visibility, colours, texts and pictures. Clicks go to the player or through
 * the hooks of PlayerScreen, and the buttons' new look comes back with the next sync. The
 * visualizer and the moving cover are made later, when a sync first needs them. The screen is held
 * in a QPointer and checked before use, while the player is a raw pointer and must outlive the
 * page.
 */
#include "ui/player/queue_page.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/badge_pill.h"
#include "ui/player/cover_box.h"
#include "ui/player/cover_gestures.h"
#include "ui/player/player_screen.h"
#include "ui/player/seek_bar.h"
#include "ui/player/speed_dialog.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {
// fromRgba keeps the top byte as alpha, which is 0xFF here, so the colour is opaque.
const QColor kHeartRed = QColor::fromRgba(0xFFE11D48);

// A track without a source does not match. The source is lowercased first, so the comparison
// ignores case.
bool isNetEase(const Track &track) { return track.source && track.source->toLower() == QLatin1String("netease"); }

// The call to abs takes the API client and a cover URL, so it is the URL helper and not the
// numeric function from cmath. sync() tests the result for being empty.
QString coverOf(const Track &track)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    return abs(*api, track.coverUrl);
}
} // namespace

// The page owns its copy of the track and never replaces it or the index. Nothing here sets
// colours or badge texts, so the page needs a sync() before it looks right.
QueuePage::QueuePage(PlayerScreen *screen, PlayerState *player, Track t, int i)
    : QWidget(nullptr), m_screen(screen), m_player(player), m_track(std::move(t)), m_index(i)
{
    setObjectName(QStringLiteral("queuePage-%1").arg(m_index));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The two spacers have stretch 0 and the column has 1, so the column takes the width until it
    // reaches kMaxColumnWidth. What is left beyond that goes to both sides and keeps the column
    // centred.
    outer->addStretch(0);
    auto *columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(PlayerScreen::kMaxColumnWidth);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(0);

    // The cover: the still picture under the gestures.
    m_coverBox = new CoverBox(PlayerScreen::kMaxCover, columnWidget);
    auto *picture = new QWidget();
    picture->setObjectName(QStringLiteral("coverPicture"));
    auto *stack = new QGridLayout(picture);
    stack->setContentsMargins(0, 0, 0, 0);
    m_still = new NetworkImage(picture);
    m_still->setObjectName(QStringLiteral("coverImage"));
    m_still->setRadius(24);
    m_still->setDecodeMaxSide(840);
    stack->addWidget(m_still, 0, 0);
    QPointer<PlayerScreen> owner(screen);
    m_gestures = new CoverGestures(
        picture, [owner]() { if (owner) owner->setCoverOnly(!owner->coverOnly()); },
        [player]() { fireAndForget(player->previous()); }, [player]() { fireAndForget(player->toggle()); },
        [player]() { fireAndForget(player->skip()); },
        [owner]() {
            if (owner && PlayerScreen::hooks().openContextMenu)
                PlayerScreen::hooks().openContextMenu(owner);
        });
    m_coverBox->setContent(m_gestures);
    // This is the only item of the column with a stretch, so the height freed by rows that sync()
    // hides is offered to the cover.
    column->addWidget(m_coverBox, 1);

    m_coverOnlySpace = new QWidget(columnWidget);
    m_coverOnlySpace->setFixedHeight(40);
    column->addWidget(m_coverOnlySpace);

    buildInfo(columnWidget);
    column->addWidget(m_info);

    // The current page's parts.
    m_lyricSlot = new QWidget(columnWidget);
    auto *lyricLayout = new QVBoxLayout(m_lyricSlot);
    lyricLayout->setContentsMargins(0, 0, 0, 0);
    // The hook may be unset or return null. The slot then stays an empty widget without margins,
    // and sync() can show or hide it without a check.
    if (PlayerScreen::hooks().nowLyricStrip) {
        if (QWidget *strip = PlayerScreen::hooks().nowLyricStrip(screen))
            lyricLayout->addWidget(strip);
    }
    column->addWidget(m_lyricSlot);

    buildFavoriteRow(columnWidget);
    column->addWidget(m_favRow);

    // The slot stays empty until ensureVisualizer() fills it, and nothing else may be added to its
    // layout, because visualizer() takes item 0 as the visualizer.
    m_visualizerSlot = new QWidget(columnWidget);
    m_visualizerSlot->setObjectName(QStringLiteral("visualizerSlot"));
    auto *vis = new QVBoxLayout(m_visualizerSlot);
    vis->setContentsMargins(0, 10, 0, 0);
    column->addWidget(m_visualizerSlot);

    buildControls(columnWidget);
    column->addWidget(m_controls);

    m_playBox = new QWidget(columnWidget);
    auto *pb = new QVBoxLayout(m_playBox);
    pb->setContentsMargins(0, 16, 0, 40);
    m_playButton = new ClmButton(Icons::Play, m_playBox);
    m_playButton->setObjectName(QStringLiteral("playEntryButton"));
    m_playButton->setText(QStringLiteral("Play"));
    m_playButton->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
    m_playButton->setPadding(12);
    pb->addWidget(m_playButton, 0, Qt::AlignHCenter);
    column->addWidget(m_playBox);
    // The click plays a queue position and not a track, so the index has to be the entry's place
    // in the player's queue.
    const int entry = m_index;
    QObject::connect(m_playButton, &QAbstractButton::clicked, this,
                     [player, entry]() { fireAndForget(player->playQueueIndex(entry)); });
}

// Creates m_info but leaves it to the constructor to add it to the column, as the other build
// methods do with their rows. That keeps the vertical order of the page in one place.
void QueuePage::buildInfo(QWidget *column)
{
    // Title, artist and badges.
    m_info = new QWidget(column);
    auto *infoLayout = new QVBoxLayout(m_info);
    infoLayout->setContentsMargins(0, 12, 0, 0);
    infoLayout->setSpacing(0);
    m_title = new PlainLabel(m_track.title, m_info);
    m_title->setObjectName(QStringLiteral("trackTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setElideMode(Qt::ElideRight);
    m_title->setFont(PlayerStyle::display(26, m_track.title));
    infoLayout->addWidget(m_title);
    infoLayout->addSpacing(6);
    m_artist = new ClmButton(m_info);
    m_artist->setObjectName(QStringLiteral("artistLink"));
    m_artist->setText(m_track.artistName);
    m_artist->setTextFont(PlayerStyle::font(15, QFont::Medium));
    m_artist->setPadding(2);
    infoLayout->addWidget(m_artist, 0, Qt::AlignHCenter);
    QPointer<PlayerScreen> owner = m_screen;
    QObject::connect(m_artist, &QAbstractButton::clicked, this, [owner, t = m_track]() {
        if (owner && PlayerScreen::hooks().openArtist)
            PlayerScreen::hooks().openArtist(owner, t);
    });
    // Without badges no row is added at all, so its top margin of 8 leaves no gap under the
    // artist.
    if (QWidget *badges = buildBadges(m_info))
        infoLayout->addWidget(badges, 0, Qt::AlignHCenter);
}

// Returns null when neither badge applies, and the pointer of a badge that is not made stays null.
// syncTexts() relies on that to know which badges exist.
QWidget *QueuePage::buildBadges(QWidget *parent)
{
    const bool ai = m_track.isAiGenerated.value_or(false);
    const QString risk = m_track.moderationRisk.value_or(QString());
    // All three conditions must hold: a medium or high risk, a known status, and a status other
    // than approved. A high risk with the status "approved" gives no badge, and neither does a
    // high risk with no status.
    const bool risky = (risk == QLatin1String("medium") || risk == QLatin1String("high")) && m_track.moderationStatus
        && *m_track.moderationStatus != QLatin1String("approved");
    if (!ai && !risky)
        return nullptr;
    // The texts are set by sync, in the current language.
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("badges"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    if (ai) {
        m_aiBadge = new BadgePill(QString(), QColor::fromRgba(0xFF7C6CFF), 0.15, QColor::fromRgba(0xFFB4A9FF), row);
        m_aiBadge->setObjectName(QStringLiteral("aiBadge"));
        layout->addWidget(m_aiBadge);
        layout->addSpacing(6);
    }
    if (risky) {
        m_riskBadge = new BadgePill(QString(), QColor::fromRgba(0xFFE5484D), 0.12, QColor::fromRgba(0xFFF87171), row);
        m_riskBadge->setObjectName(QStringLiteral("riskBadge"));
        layout->addWidget(m_riskBadge);
        layout->addSpacing(6);
    }
    return row;
}

// Makes the three buttons without colours or tooltips, which syncFavorite() sets. The stretches
// before and after them keep the group centred.
void QueuePage::buildFavoriteRow(QWidget *column)
{
    m_favRow = new QWidget(column);
    auto *fav = new QHBoxLayout(m_favRow);
    fav->setContentsMargins(0, 6, 0, 0);
    fav->setSpacing(12);
    fav->addStretch();
    m_heart = new ClmButton(Icons::HeartOutline, m_favRow);
    m_heart->setObjectName(QStringLiteral("favoriteButton"));
    m_share = new ClmButton(Icons::Share, m_favRow);
    m_share->setObjectName(QStringLiteral("shareButton"));
    m_comments = new ClmButton(Icons::Comment, m_favRow);
    m_comments->setObjectName(QStringLiteral("commentsButton"));
    for (ClmButton *b : {m_heart, m_share, m_comments}) {
        b->setGlyphSize(22);
        fav->addWidget(b);
    }
    fav->addStretch();
    QPointer<PlayerScreen> owner = m_screen;
    // The click leaves the glyph alone. The heart changes when syncFavorite() next reads the
    // favourites, so it shows their state and not a guess about the outcome.
    QObject::connect(m_heart, &QAbstractButton::clicked, this, [owner, t = m_track]() {
        if (owner)
            fireAndForget(owner->_toggleFavorite(t));
    });
    QObject::connect(m_share, &QAbstractButton::clicked, this, [owner, t = m_track]() {
        if (owner && PlayerScreen::hooks().shareTrack)
            PlayerScreen::hooks().shareTrack(owner, t);
    });
    QObject::connect(m_comments, &QAbstractButton::clicked, this, [owner, t = m_track]() {
        if (!owner)
            return;
        // This source gets a message and returns before the hook, so the comments view does not
        // open for it, whether or not the hook is set.
        if (isNetEase(t)) {
            SnackBarHost::showText(owner, QStringLiteral("网易云单曲暂不支持评论"), 4000);
            return;
        }
        if (PlayerScreen::hooks().showComments)
            PlayerScreen::hooks().showComments(owner, t.title + QStringLiteral(" — ") + t.artistName, t.id);
    });
}

// The handlers only tell the player, or open the speed dialog; none of them repaints its button.
// syncTransport() reads the new state back, so changes made elsewhere show up in the same way. The
// page is the context object of each connection, which ends the connections when the page is
// destroyed.
void QueuePage::buildControls(QWidget *column)
{
    PlayerState *player = m_player;
    m_controls = new QWidget(column);
    auto *ctl = new QVBoxLayout(m_controls);
    ctl->setContentsMargins(0, 8, 0, 20);
    ctl->setSpacing(0);
    m_seekBar = new SeekBar(player, m_controls);
    ctl->addWidget(m_seekBar);
    auto *transport = new QHBoxLayout();
    transport->setContentsMargins(0, 2, 0, 6);
    m_speed = new ClmButton(m_controls);
    m_speed->setObjectName(QStringLiteral("speedButton"));
    m_speed->setTextFont(PlayerStyle::font(12, QFont::Bold));
    m_speed->setPadding(10);
    m_shuffle = new ClmButton(Icons::Shuffle, m_controls);
    m_shuffle->setObjectName(QStringLiteral("shuffleButton"));
    m_previous = new ClmButton(Icons::SkipPrevious, m_controls);
    m_previous->setObjectName(QStringLiteral("previousButton"));
    m_previous->setGlyphSize(36);
    m_play = new ClmButton(Icons::Play, m_controls);
    m_play->setObjectName(QStringLiteral("playPauseButton"));
    m_play->setGlyphSize(40);
    m_play->setPadding(18);
    m_next = new ClmButton(Icons::SkipNext, m_controls);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setGlyphSize(36);
    m_repeat = new ClmButton(Icons::Repeat, m_controls);
    m_repeat->setObjectName(QStringLiteral("repeatButton"));
    // One stretch before the row and one after each button make seven equal gaps around the six
    // buttons, so they spread evenly over any width.
    transport->addStretch(1);
    for (ClmButton *b : {m_speed, m_shuffle, m_previous, m_play, m_next, m_repeat}) {
        transport->addWidget(b, 0, Qt::AlignVCenter);
        transport->addStretch(1);
    }
    ctl->addLayout(transport);
    m_hint = new PlainLabel(QStringLiteral("Swipe up · next · Swipe down · previous"), m_controls);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setFont(PlayerStyle::font(11));
    ctl->addWidget(m_hint);
    QPointer<PlayerScreen> owner = m_screen;
    QObject::connect(m_speed, &QAbstractButton::clicked, this, [owner, player]() {
        if (owner)
            fireAndForget(showCloudSpeed(owner, player));
    });
    // The new value is worked out from the player's state at the time of the click, not from the
    // colour the button happens to show.
    QObject::connect(m_shuffle, &QAbstractButton::clicked, this, [player]() { player->setShuffle(!player->shuffleOn()); });
    QObject::connect(m_previous, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->previous()); });
    QObject::connect(m_play, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->toggle()); });
    QObject::connect(m_next, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->skip()); });
    QObject::connect(m_repeat, &QAbstractButton::clicked, this, [player]() { player->cycleRepeat(); });
}

// Chooses between the moving and the still cover. The moving one needs eco mode off and a
// parallaxCover hook that returns a widget. If the hook returns null, the still cover shows and
// the hook is asked again on the next call, since m_moving is still null.
void QueuePage::setPicture(const QString &url, bool eco)
{
    const auto &makeMoving = PlayerScreen::hooks().parallaxCover;
    const bool wantMoving = !eco && makeMoving;
    if (wantMoving && (!m_moving || m_movingUrl != url)) {
        // A moving cover is made for one picture; another picture, another
        // moving cover.
        if (m_moving) {
            // deleteLater() acts only once control is back in the event loop, so the old cover is
            // hidden first. Otherwise it could be seen together with its successor.
            m_moving->hide();
            m_moving->deleteLater();
        }
        m_movingUrl = url;
        m_moving = makeMoving(url, 24, 0.22);
        // It lies under the gestures, with room around the square for
        // its glows.
        m_coverBox->setUnderlay(m_moving);
    }
    const bool moving = wantMoving && m_moving;
    // Eco mode hides the moving cover without deleting it. When eco mode ends and the URL is the
    // same, the condition above is false and the same widget is shown again.
    if (m_moving)
        m_moving->setVisible(moving);
    // The still cover gets a URL only while it is the one shown, so a page with a moving cover
    // does not load the picture here as well. Until then it may hold an older URL.
    m_still->setVisible(!moving);
    // A cover that failed is not fetched again on every change.
    if (!moving && m_still->url() != url)
        m_still->setUrl(url);
}

// Does nothing while the player has no current track, so the page keeps its last look. The order
// matters: setPicture() decides whether the moving cover shows, and the shadow depends on that.
// isVisibleTo() asks about visibility within the page, so the answer also holds for a page that is
// not on screen.
void QueuePage::sync(const QueuePageLook &look)
{
    const std::optional<NowPlaying> &np = m_player->nowPlaying();
    if (!np)
        return;
    AppScope *scope = AppScope::current();
    const AppStrings s = scope->read<LocaleState>()->s();
    // Compared by track id and not by queue index, so each page that holds the playing track
    // counts as current.
    const bool current = m_track.id == np->track.id;
    const QString own = coverOf(m_track);
    // Outside eco mode a track without a cover borrows the screen's backdrop. In eco mode its
    // empty URL is passed on as it is.
    setPicture(look.eco ? own : (own.isEmpty() ? look.backdropUrl : own), look.eco);
    // A moving cover casts its own coloured glows.
    m_coverBox->setShadow(!look.eco && !(m_moving && m_moving->isVisibleTo(this)));
    syncTexts(s);

    m_coverOnlySpace->setVisible(look.coverOnly);
    m_info->setVisible(!look.coverOnly);
    // Three layouts follow from this flag. With cover-only off, the playing track's page shows the
    // lyric, favourite and control rows, and another page shows the play button instead. With
    // cover-only on, both sets hide, along with the title block, and the 40 pixel space appears.
    const bool full = current && !look.coverOnly;
    m_lyricSlot->setVisible(full);
    m_favRow->setVisible(full);
    const bool visualizer = full && look.showVisualizer && !look.eco;
    if (visualizer) {
        const Track &t = np->track;
        // The track's own tempo wins, then the estimate, then 118. With no bpm and an estimate of
        // 96, the visualizer gets 96.0.
        const double bpm = t.bpm ? double(*t.bpm) : t.bpmEstimate ? double(*t.bpmEstimate) : 118.0;
        ensureVisualizer(bpm, t.id);
    }
    // This has to follow ensureVisualizer(), which sets m_hasVisualizer. If the hook gave no
    // widget the slot stays hidden, because its top margin of 10 would otherwise show as a gap.
    m_visualizerSlot->setVisible(visualizer && m_hasVisualizer);
    m_controls->setVisible(full);
    m_playBox->setVisible(!current && !look.coverOnly);
    // Hidden rows are not refreshed and may go stale. The sync that shows them again also runs
    // this block, so they are up to date when they appear.
    if (full) {
        syncTransport(s);
        syncFavorite(scope->read<FavoriteState>(), s);
        m_seekBar->refresh();
        m_seekBar->update();
    }
}

// Runs for the playing page and the others alike, since it covers the parts that any page can
// show. It must come after the build methods, as only the two badges are checked for null.
void QueuePage::syncTexts(const AppStrings &s)
{
    // m_placeholder starts as an invalid colour, so the first sync passes the colour on. Later
    // ones do so only when ClmColors::elevated has changed.
    if (m_placeholder != ClmColors::elevated) {
        m_placeholder = ClmColors::elevated;
        m_still->setPlaceholderColor(m_placeholder);
    }
    PlayerStyle::setInk(m_title, PlayerStyle::overBackdrop(1.0));
    m_artist->setColor(ClmColors::accent);
    PlayerStyle::setInk(m_hint, ClmColors::muted);
    m_playButton->setFill(ClmColors::accent);
    m_playButton->setColor(ClmColors::accentInk);
    if (m_aiBadge)
        m_aiBadge->setText(s.t(QStringLiteral("player.ai_generated")));
    if (m_riskBadge)
        m_riskBadge->setText(s.t(QStringLiteral("player.risk_warning")));
}

// Reads the transport state from the player each time and keeps none of its own, so it can be
// called repeatedly without harm.
void QueuePage::syncTransport(const AppStrings &s)
{
    PlayerState *p = m_player;
    // The rate is a double, so it is compared with a tolerance. A rate of 1.25 differs by 0.25 and
    // gives the accent colour, while a tiny rounding error around 1.0 still counts as normal.
    const bool normal = std::abs(p->rate() - 1.0) < 1e-9;
    m_speed->setText(playbackRateText(p->rate()));
    m_speed->setColor(normal ? ClmColors::muted : ClmColors::accent);
    // The text changes width with the rate, so the layout has to ask for the size hint again.
    m_speed->updateGeometry();
    m_shuffle->setColor(p->shuffleOn() ? ClmColors::accent : ClmColors::muted);
    const QColor ink = PlayerStyle::overBackdrop(0.92);
    m_previous->setColor(ink);
    m_next->setColor(ink);
    m_play->setFill(ClmColors::accent);
    m_play->setColor(ClmColors::accentInk);
    // The glyph shows what a click will do, not the present state: Pause while wantPlaying() is
    // true. The tooltip follows the same test.
    m_play->setGlyph(p->wantPlaying() ? Icons::Pause : Icons::Play);
    m_play->setToolTip(p->wantPlaying() ? s.pause() : s.play());
    const QString mode = p->repeatMode();
    // Glyph and colour together tell the modes apart: "off" is the plain glyph, muted; "one" is
    // its own glyph in accent; any other mode is the plain glyph in accent.
    m_repeat->setGlyph(mode == QLatin1String("one") ? Icons::RepeatOne : Icons::Repeat);
    m_repeat->setColor(mode == QLatin1String("off") ? ClmColors::muted : ClmColors::accent);
    m_previous->setToolTip(s.previous());
    m_next->setToolTip(s.skip());
}

// Needs only the favourites and the strings, so it can be called on its own when a favourite
// changes. It does not touch visibility; sync() decides whether the row shows.
void QueuePage::syncFavorite(FavoriteState *favorites, const AppStrings &s)
{
    const bool fav = favorites->isFavorite(m_track);
    m_heart->setGlyph(fav ? Icons::Heart : Icons::HeartOutline);
    m_heart->setColor(fav ? kHeartRed : PlayerStyle::overBackdrop(0.85));
    m_heart->setToolTip(fav ? s.t(QStringLiteral("player.unfavorite")) : s.t(QStringLiteral("player.add_favorite")));
    m_share->setColor(PlayerStyle::overBackdrop(0.85));
    m_share->setToolTip(s.t(QStringLiteral("common.share")));
    m_comments->setColor(PlayerStyle::overBackdrop(0.85));
    m_comments->setToolTip(s.t(QStringLiteral("share.comments")));
}

// Visibility is asked relative to the page, so a page that is itself off screen still returns its
// visualizer if the slot is on. The null check on the item covers a visualizer destroyed
// elsewhere, since Qt then drops it from the layout.
QWidget *QueuePage::visualizer() const
{
    if (!m_hasVisualizer || !m_visualizerSlot->isVisibleTo(this))
        return nullptr;
    QLayoutItem *item = m_visualizerSlot->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

// Asks the hook at most once in the page's life. The flag is set before the call, so a null result
// is not retried, and a bpm or seed passed later has no effect.
void QueuePage::ensureVisualizer(double bpm, qint64 seed)
{
    if (m_visualizerBuilt)
        return;
    m_visualizerBuilt = true;
    if (PlayerScreen::hooks().beatVisualizer && m_screen) {
        if (QWidget *v = PlayerScreen::hooks().beatVisualizer(m_screen, bpm, seed)) {
            // With the slot's top margin of 10, the visualizer takes up 130 pixels of the column.
            v->setFixedHeight(120);
            m_visualizerSlot->layout()->addWidget(v);
            m_hasVisualizer = true;
        }
    }
}
