/*
 * Shows the playing track on three pages side by side, the middle one holding a vertical pager
 * with one page per track of the queue. Changes of the player, eco mode and the cover's palette
 * all arrive in sync(), which updates the existing widgets in place; favourites take a smaller
 * path. A swipe runs the other way: onVerticalPage asks the player for that index. The m_jump flag
 * keeps the two directions from answering each other. Touches on the whole window are counted as
 * well, so that dragging down with two fingers closes the screen.
 */
#include "ui/player/player_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/haptics.h"
#include "ui/kit/navigator.h"
#include "ui/kit/network_image.h"
#include "ui/kit/pager.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/route.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/queue_page.h"
#include "ui/player/top_bar.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QColor kEcoGreen = QColor::fromRgba(0xFF3DDC97);

QString coverOf(const Track &track)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    return abs(*api, track.coverUrl);
}

using Painted = PaintedWidget;
} // namespace

PlayerScreen::Hooks &PlayerScreen::hooks()
{
    // One set for all screens. The discover and lyrics slots are read while a screen is
    // constructed, so filling them later does not change a screen that already exists.
    static Hooks h;
    return h;
}

PlayerScreen::PlayerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlayerScreen"));
    AppScope *scope = AppScope::current();
    // Every change is taken in place: the pages, the pager's place, open
    // sheets and dialogs stay.
    auto follow = [this]() { sync(); };
    // The player is kept because its queue and position are read all over the class. The eco and
    // palette states are watched only for their notifications; sync() reads them afresh.
    m_player = scope->watch<PlayerState>(this, follow);
    scope->watch<EcoState>(this, follow);
    scope->watch<CoverPaletteState>(this, follow);
    // A favourite changes nothing in the layout or the queue, so the full sync is spared.
    scope->watch<FavoriteState>(this, [this]() { syncFavorites(); });

    // Both builders must run before restyle(), which uses their widgets without null checks. It
    // ends in sync(), and that gives the screen its first content.
    buildEmptyPage();
    buildMain();
    restyle();
    Restyle::follow(this, [this]() { restyle(); });

    // After the first frame: the favourites are loaded again.
    QPointer<PlayerScreen> self(this);
    // The screen may be closed or destroyed before the timer fires, hence the guarded pointer and
    // the test before the refresh.
    m_firstFrame = Scheduler::instance().singleShot(0, [self]() {
        if (!Navigator::stillShown(self))
            return;
        fireAndForget(AppScope::current()->read<FavoriteState>()->refresh());
    });
}

PlayerScreen::~PlayerScreen()
{
    if (m_touchWindow)
        m_touchWindow->removeEventFilter(this);
}

PlayerScreen *PlayerScreen::open(Navigator *navigator)
{
    // Without a navigator no screen is created and the caller gets null. Otherwise the push is not
    // awaited, so the screen is returned at once.
    if (!navigator)
        return nullptr;
    auto *screen = new PlayerScreen();
    fireAndForget(navigator->push(screen));
    return screen;
}

QCoro::Task<> PlayerScreen::playAndOpen(QWidget *context, QCoro::Task<> play)
{
    // Both objects can disappear while playback is starting, so they are guarded here and tested
    // again after the wait.
    QPointer<QWidget> ctx(context);
    QPointer<PlayerState> player(AppScope::current() ? AppScope::current()->read<PlayerState>() : nullptr);
    // A view that is gone still gets its playback, only without a player screen and without an
    // error message.
    if (!Navigator::stillShown(ctx)) {
        fireAndForget(std::move(play));
        co_return;
    }
    // Opened before the wait, so the screen is there while the playback is still starting.
    open(Navigator::of(ctx));
    try {
        co_await std::move(play);
    } catch (...) {
        // The player keeps its failures in its error text, shown below.
        logSetAside(lcUi(), "starting playback from a view");
    }
    if (!Navigator::stillShown(ctx) || !player)
        co_return;
    if (const std::optional<QString> &error = player->error())
        SnackBarHost::showText(ctx, *error);
}

void PlayerScreen::buildEmptyPage()
{
    // This page and m_main cover the same area, and sync() shows exactly one of them.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("nothingPlaying"));
    auto *layout = new QVBoxLayout(m_empty);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *bar = new QHBoxLayout();
    m_emptyBack = new ClmButton(Icons::Back, m_empty);
    m_emptyBack->setObjectName(QStringLiteral("backButton"));
    bar->addWidget(m_emptyBack);
    bar->addStretch();
    layout->addLayout(bar);
    layout->addStretch();
    m_emptyText = new PlainLabel(QStringLiteral("Nothing playing"), m_empty);
    m_emptyText->setObjectName(QStringLiteral("nothingPlayingText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(PlayerStyle::font(16, QFont::Medium));
    layout->addWidget(m_emptyText);
    layout->addStretch();
    QPointer<PlayerScreen> self(this);
    connect(m_emptyBack, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
}

void PlayerScreen::buildMain()
{
    // Siblings stack in the order they are created, so this order is the picture from back to
    // front: backdrop, gradient, veil, pager, and at last the banner and the dots.
    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("playerMain"));

    m_backdrop = new NetworkImage(m_main);
    m_backdrop->setObjectName(QStringLiteral("backdrop"));
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backdrop->setPlaceholderColor(Qt::transparent);
    m_backdrop->setDecodeMaxSide(1280);

    m_gradient = new Painted(
        [this](QPainter &p, const QRect &r) {
            // The list stays empty until sync() has seen a playing track; until then nothing is
            // painted.
            if (!m_gradientColors.isEmpty())
                p.fillRect(r, Painting::verticalGradient(QRectF(r), m_gradientColors));
        },
        m_main);
    m_gradient->setObjectName(QStringLiteral("backdropGradient"));

    // A veil in the page colour between the backdrop and the pages, densest
    // under the top bar and under the title and the controls, so their text
    // stays legible over a light or busy cover.
    m_scrim = new Painted(
        [](QPainter &p, const QRect &r) {
            const QColor bg = ClmColors::bg;
            // On a screen 800 high the veil is thinnest at 256, where its opacity is 0.2, and
            // grows from there to 0.85 at the bottom edge.
            QLinearGradient g(QPointF(0, r.top()), QPointF(0, r.bottom()));
            g.setColorAt(0.0, Painting::withAlpha(bg, 0.72));
            g.setColorAt(0.14, Painting::withAlpha(bg, 0.45));
            g.setColorAt(0.32, Painting::withAlpha(bg, 0.2));
            g.setColorAt(0.5, Painting::withAlpha(bg, 0.45));
            g.setColorAt(0.62, Painting::withAlpha(bg, 0.72));
            g.setColorAt(1.0, Painting::withAlpha(bg, 0.85));
            p.fillRect(r, g);
        },
        m_main);
    m_scrim->setObjectName(QStringLiteral("backdropScrim"));
    m_scrim->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_hpager = new Pager(Qt::Horizontal, m_main);
    m_hpager->setObjectName(QStringLiteral("horizontalPager"));

    // Page 0: the discover pane.
    QWidget *discover = hooks().discoverPane ? hooks().discoverPane(this) : nullptr;
    // An unset hook and a hook that returns null both end in a blank page. Page 0 must exist in
    // any case, because the other pages are addressed by fixed indexes.
    if (!discover) {
        discover = new QWidget();
        discover->setObjectName(QStringLiteral("discoverSlot"));
    }

    // Page 1: now playing.
    buildNowPage();

    // The order is relied on elsewhere: 1 is where the screen opens, 2 is the lyrics page for
    // showLyricsPage() and layoutOverlays().
    m_hpager->setPages({discover, m_nowPage, buildLyricsPage()});
    m_hpager->jumpToPage(1);
    // Connected after the first jump, because the handler uses the dots, which are only created by
    // buildOverlays() below.
    connect(m_hpager, &Pager::pageChanged, this, [this](int index) {
        m_hpage = index;
        m_dots->update();
        layoutOverlays();
    });
    buildOverlays();
}

void PlayerScreen::buildNowPage()
{
    m_nowPage = new QWidget();
    m_nowPage->setObjectName(QStringLiteral("nowPlayingPage"));
    auto *now = new QVBoxLayout(m_nowPage);
    now->setContentsMargins(0, 0, 0, 0);
    now->setSpacing(0);
    m_nowTopBar = new TopBar(this, QStringLiteral("nowTopBar"), m_nowPage);
    // Lets eventFilter move the error banner whenever this bar moves, resizes, appears or
    // disappears.
    m_nowTopBar->installEventFilter(this);
    now->addWidget(m_nowTopBar);
    m_carbon = new Painted(
        [](QPainter &p, const QRect &r) {
            // The half pixel puts the one pixel wide outline on pixel centres, which keeps it
            // sharp.
            const QRectF box = QRectF(r).adjusted(20.5, 0.5, -20.5, -0.5);
            const QPainterPath shape = Painting::roundedRect(box, 14);
            p.fillPath(shape, Painting::withAlpha(QColor::fromRgba(0xFF1A3D32), 0.9));
            p.setPen(QPen(Painting::withAlpha(kEcoGreen, 0.35), 1));
            p.drawPath(shape);
            Icons::paint(p, QRectF(box.left() + 14, box.center().y() - 10, 20, 20), Icons::Eco, kEcoGreen);
        },
        m_nowPage);
    m_carbon->setObjectName(QStringLiteral("carbonBanner"));
    m_carbon->setFixedHeight(42);
    auto *carbonLayout = new QHBoxLayout(m_carbon);
    // The left margin of 64 is the box's inset, its padding, the icon and a gap; the right one of
    // 34 is inset and padding only. These must change together with the painting above.
    carbonLayout->setContentsMargins(20 + 14 + 20 + 10, 0, 34, 0);
    m_carbonText = new PlainLabel(m_carbon);
    m_carbonText->setFont(PlayerStyle::font(13, QFont::DemiBold));
    PlayerStyle::setInk(m_carbonText, kEcoGreen);
    carbonLayout->addWidget(m_carbonText);
    now->addWidget(m_carbon);
    m_vpager = new Pager(Qt::Vertical, m_nowPage);
    m_vpager->setObjectName(QStringLiteral("verticalPager"));
    now->addWidget(m_vpager, 1);
    // Reports jumps made by code as well as swipes; onVerticalPage tells them apart by m_jump.
    connect(m_vpager, &Pager::pageChanged, this, &PlayerScreen::onVerticalPage);
}

QWidget *PlayerScreen::buildLyricsPage()
{
    auto *lyrics = new QWidget();
    lyrics->setObjectName(QStringLiteral("lyricsPage"));
    auto *lyr = new QVBoxLayout(lyrics);
    lyr->setContentsMargins(0, 0, 0, 24); // the hint clears the page dots
    lyr->setSpacing(0);
    m_lyricsTopBar = new TopBar(this, QStringLiteral("lyricsTopBar"), lyrics);
    m_lyricsTopBar->installEventFilter(this);
    lyr->addWidget(m_lyricsTopBar);
    // The same fallback as for the discover page: an empty widget keeps the hint at the bottom.
    QWidget *panel = hooks().lyricsPanel ? hooks().lyricsPanel(this) : nullptr;
    if (!panel) {
        panel = new QWidget(lyrics);
        panel->setObjectName(QStringLiteral("lyricsSlot"));
    }
    lyr->addWidget(panel, 1);
    m_lyricsHint = new PlainLabel(QStringLiteral("Swipe left · Now playing"), lyrics);
    m_lyricsHint->setObjectName(QStringLiteral("lyricsHint"));
    m_lyricsHint->setAlignment(Qt::AlignCenter);
    m_lyricsHint->setFont(PlayerStyle::font(12));
    lyr->addWidget(m_lyricsHint);
    return lyrics;
}

void PlayerScreen::buildOverlays()
{
    // The error banner and the page dots lie over everything.
    m_banner = new Painted(
        [](QPainter &p, const QRect &r) { p.fillPath(Painting::roundedRect(QRectF(r), 12), QColor::fromRgba(0xCC7A1F1F)); },
        m_main);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    auto *bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 10, 12, 10);
    m_bannerText = new PlainLabel(m_banner);
    m_bannerText->setMaxLines(3);
    m_bannerText->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_bannerText, Qt::white);
    bannerLayout->addWidget(m_bannerText);
    m_banner->hide();

    m_dots = new Painted(
        [this](QPainter &p, const QRect &r) {
            // The dot of the current page is 18 wide and the others 6, each with a gap of 6, 48 in
            // all. At a width of 360 the first starts at 156 + 3 = 159 and the last ends at 201,
            // centred on 180; the 3 makes up for half of the last gap.
            qreal total = 0;
            for (int i = 0; i < 3; ++i)
                total += (i == m_hpage ? 18 : 6) + 6;
            qreal x = (r.width() - total) / 2 + 3;
            for (int i = 0; i < 3; ++i) {
                const qreal w = i == m_hpage ? 18 : 6;
                const QColor c = i == m_hpage ? ClmColors::accent : Painting::withAlpha(ClmColors::muted, 0.45);
                p.fillPath(Painting::roundedRect(QRectF(x, (r.height() - 6) / 2.0, w, 6), 3), c);
                x += w + 6;
            }
        },
        m_main);
    m_dots->setObjectName(QStringLiteral("pageDots"));
}

// Places the overlapping parts by hand, since no layout stacks them. Resizing the pager can move a
// top bar, and eventFilter then calls this method again from within. That ends by itself, because
// Qt sends no event for a geometry that stays the same.
void PlayerScreen::layoutOverlays()
{
    const QRect all = rect();
    m_empty->setGeometry(all);
    m_main->setGeometry(all);
    m_backdrop->setGeometry(all);
    m_gradient->setGeometry(all);
    m_scrim->setGeometry(all);
    m_hpager->setGeometry(all);
    // isVisible() is false as long as the screen itself is not shown. The text test makes sure
    // that a banner filled earlier has its place by then.
    if (m_banner->isVisible() || !m_bannerText->text().isEmpty()) {
        // Below the top bar of the page in view, never over its buttons.
        int top = 12;
        // The discover page has no bar of its own here and uses the one of the now playing page.
        // When that bar is hidden, as in cover-only mode, the banner moves up to 12.
        TopBar *bar = m_hpage == 2 ? m_lyricsTopBar : m_nowTopBar;
        if (bar && bar->isVisibleTo(this))
            top = qMax(top, bar->mapTo(this, QPoint(0, bar->height())).y() + 8);
        // The 24 and the 20 are the banner's margins on both sides. A screen 360 wide gives a
        // banner of 328 and 304 for the text, and the height follows from how the text wraps
        // there.
        const int w = qMax(0, width() - 32);
        const int h = m_bannerText->heightForWidth(w - 24) + 20;
        m_banner->setGeometry(16, top, w, h);
    }
    m_dots->setGeometry(0, height() - 8 - 12, width(), 12);
}

void PlayerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void PlayerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The two-finger close sees the window's raw touch points, whichever
    // gesture of the pages takes them.
    QWindow *handle = window() ? window()->windowHandle() : nullptr;
    // A screen shown again in the same window keeps its filter; in another window the filter moves
    // along, so touches of only one window are counted.
    if (handle && handle != m_touchWindow) {
        if (m_touchWindow)
            m_touchWindow->removeEventFilter(this);
        m_touchWindow = handle;
        handle->installEventFilter(this);
    }
}

// Only listens: the result comes from the base class, so the pagers and buttons still get their
// touches. The test for the banner covers events that the top bars send before buildOverlays() has
// created it.
bool PlayerScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The error banner follows the top bars as their layout places them.
    if ((watched == m_nowTopBar || watched == m_lyricsTopBar) && m_banner &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide))
        layoutOverlays();
    if (watched == m_touchWindow && isVisible()) {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // One event carries all fingers, each with its own state, so a press, a move and a
            // release can arrive together. Fingers at rest are skipped.
            for (const QEventPoint &point : static_cast<QTouchEvent *>(event)->points()) {
                switch (point.state()) {
                case QEventPoint::Pressed:
                    pointerDown();
                    break;
                case QEventPoint::Released:
                    pointerUp();
                    break;
                case QEventPoint::Updated:
                    // The step since the previous event, positive when the finger moves down.
                    pointerMove(point.position().y() - point.lastPosition().y());
                    break;
                default:
                    break;
                }
            }
            break;
        case QEvent::TouchCancel:
            pointerCancel();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}

// Asks relative to the screen, so the answer is right even while the screen itself is not shown.
bool PlayerScreen::showsNothingPlaying() const { return m_empty->isVisibleTo(this); }

void PlayerScreen::restyle()
{
    // What sync does not touch: the empty page, the lyrics hint and the
    // painted parts that read the colours when they paint.
    m_emptyBack->setColor(ClmColors::fg);
    PlayerStyle::setInk(m_emptyText, ClmColors::fg);
    PlayerStyle::setInk(m_lyricsHint, PlayerStyle::overBackdrop(0.6));
    m_dots->update();
    m_scrim->update();
    update();
    // The remaining colours are set in sync(), so a change of palette has to go through it too.
    sync();
}

// Brings the widgets in line with the current state and may be called at any time after the build.
// The order counts: m_eco and m_backdropUrl are set before look() hands them to the pages at the
// end. With nothing playing it stops early and leaves the pager as it was.
void PlayerScreen::sync()
{
    PlayerState *player = m_player;
    AppScope *scope = AppScope::current();
    EcoState *eco = scope->read<EcoState>();
    const AppStrings s = scope->read<LocaleState>()->s();
    // Kept in a field because pages built later, during a swipe, read it through look().
    m_eco = eco->enabled();

    const std::optional<NowPlaying> &np = player->nowPlaying();
    if (!np) {
        m_empty->show();
        m_main->hide();
        return;
    }
    m_empty->hide();
    m_main->show();

    // Needs a playing track, which the return above ensures. A page built in here still gets the
    // previous cover address; the loop at the end corrects it.
    ensureVerticalController();

    m_backdropUrl = coverOf(np->track);
    // Eco mode hides the backdrop and also leaves its address alone, so a new track sets no new
    // image. The first sync after eco mode ends finds the addresses different and catches up.
    m_backdrop->setVisible(!m_backdropUrl.isEmpty() && !m_eco);
    if (!m_eco && m_backdrop->url() != m_backdropUrl)
        m_backdrop->setUrl(m_backdropUrl);
    // The backdrop's gradient repaints only when its colours change.
    CoverPaletteState *palette = scope->read<CoverPaletteState>();
    // Eco mode uses the page colour three times, which paints as a flat surface. Otherwise the
    // cover's accent fades into the page colour, with the secondary colour standing in while there
    // is no accent.
    const QList<QColor> colors = m_eco ? QList<QColor>{ClmColors::bg, ClmColors::bg, ClmColors::bg}
                                       : QList<QColor>{Painting::withAlpha(palette->accentColor().value_or(ClmColors::secondary), 0.55),
                                                       palette->wash(), ClmColors::bg};
    if (colors != m_gradientColors) {
        m_gradientColors = colors;
        m_gradient->update();
    }

    const int queueLength = int(player->queue().size());
    m_nowTopBar->setVisible(!m_coverOnly);
    m_nowTopBar->sync(np->channel.name, queueLength, s);
    m_lyricsTopBar->sync(QStringLiteral("Lyrics"), queueLength, s);
    PlayerStyle::setInk(m_lyricsHint, PlayerStyle::overBackdrop(0.6));

    m_carbon->setVisible(m_eco && !m_coverOnly);
    m_carbonText->setText(QStringLiteral("Carbon Saved · ") + eco->carbonLabel());

    const std::optional<QString> &error = player->error();
    // Text and visibility come before layoutOverlays(), which derives the banner's height from the
    // text.
    m_bannerText->setText(error.value_or(QString()));
    m_banner->setVisible(error.has_value());
    m_banner->raise();
    m_dots->raise();
    layoutOverlays();

    const QueuePageLook pageLook = look();
    // Pages are built lazily, so some indexes have no widget yet. Those take the current look in
    // buildQueuePage.
    for (int i = 0; i < m_vpager->count(); ++i)
        if (QueuePage *page = pageWidget(i))
            page->sync(pageLook);
}

QueuePageLook PlayerScreen::look() const
{
    QueuePageLook out;
    out.eco = m_eco;
    out.coverOnly = m_coverOnly;
    out.showVisualizer = m_showVisualizer;
    out.backdropUrl = m_backdropUrl;
    return out;
}

void PlayerScreen::syncFavorites()
{
    AppScope *scope = AppScope::current();
    FavoriteState *favorites = scope->read<FavoriteState>();
    const AppStrings s = scope->read<LocaleState>()->s();
    for (int i = 0; i < m_vpager->count(); ++i)
        if (QueuePage *page = pageWidget(i))
            page->syncFavorite(favorites, s);
}

// Takes the player's queue and position over into the pager. The pages are rebuilt only when the
// list of ids differs in content or order; a mere change of position moves the pager and keeps the
// widgets. Must not be called without a playing track.
void PlayerScreen::ensureVerticalController()
{
    PlayerState *player = m_player;
    const QList<Track> queue = player->queue();
    QList<Track> list = queue;
    // A track playing without a queue still gets one page of its own.
    if (list.isEmpty())
        list.append(player->nowPlaying()->track);
    QList<qint64> ids;
    ids.reserve(list.size());
    for (const Track &t : list)
        ids.append(t.id);
    const int n = int(list.size());
    // The index is forced into the list: -1 becomes 0, and 7 in a queue of five becomes 4.
    const int target = queue.isEmpty() ? 0 : qBound(0, player->currentIndex(), n - 1);

    if (!m_vpagerReady || ids != m_pagerIds) {
        // A new list of pages: built lazily, placed on the target at once.
        m_pagerTracks = list;
        m_pagerIds = ids;
        // The flag stays up while the pager is filled and moved, so the page changes this causes
        // do not start playback. The tracks are stored before that, because the builder takes them
        // from m_pagerTracks.
        m_jump = true;
        m_vpager->setPageBuilder(n, [this](int index) { return buildQueuePage(index); });
        m_vpager->jumpToPage(target);
        m_jump = false;
        m_vpagerReady = true;
        return;
    }
    const int current = m_vpager->currentPage();
    // A pager the user holds is left to the user.
    if (current != target && !m_jump && !m_vpager->isDragging()) {
        m_jump = true;
        m_vpager->jumpToPage(target);
        m_jump = false;
    }
}

// The cast is unchecked and holds because the pages of this pager come from buildQueuePage alone.
// A page not built yet stays null.
QueuePage *PlayerScreen::pageWidget(int index) const { return static_cast<QueuePage *>(m_vpager->pageAt(index)); }

QWidget *PlayerScreen::buildQueuePage(int index)
{
    if (index < 0 || index >= m_pagerTracks.size())
        return nullptr;
    // The track comes from the list the pager was filled with and not from the live queue, so
    // track and index belong together.
    auto *page = new QueuePage(this, m_player, m_pagerTracks.at(index), index);
    page->sync(look());
    return page;
}

void PlayerScreen::onVerticalPage(int index)
{
    // Jumps made by ensureVerticalController are not the user's wish, and without a queue there is
    // no index to play.
    if (m_jump || !m_player || m_player->queue().isEmpty())
        return;
    // Landing on the track already playing, as after a swipe and back, must not start it again.
    if (index != m_player->currentIndex()) {
        Haptics::selectionClick();
        fireAndForget(m_player->playQueueIndex(index));
    }
}

QWidget *PlayerScreen::queuePage(int index) const { return m_vpager ? m_vpager->pageAt(index) : nullptr; }

QWidget *PlayerScreen::visualizer() const
{
    if (!m_vpager || !m_player || !m_player->nowPlaying())
        return nullptr;
    QueuePage *page = pageWidget(m_vpager->currentPage());
    // During a swipe the page in view can be another track than the one playing; its visualizer is
    // not given out then.
    return page && page->track().id == m_player->nowPlaying()->track.id ? page->visualizer() : nullptr;
}

QString PlayerScreen::errorBannerText() const { return m_bannerText->text(); }

bool PlayerScreen::errorBannerShown() const { return m_banner->isVisibleTo(this); }

void PlayerScreen::setCoverOnly(bool on)
{
    m_coverOnly = on;
    // The flag works through sync(), which hides the top bar and the eco banner and passes the
    // mode on to the queue pages.
    sync();
}

void PlayerScreen::setShowVisualizer(bool on)
{
    m_showVisualizer = on;
    sync();
}

void PlayerScreen::showLyricsPage() { m_hpager->animateToPage(2, 280, QEasingCurve::OutCubic); }

void PlayerScreen::pointerDown() { ++m_pointers; }

void PlayerScreen::pointerUp()
{
    // A release can arrive without its press, for instance when the finger went down while the
    // screen was hidden, so the count must not drop below 0.
    m_pointers = qBound(0, m_pointers - 1, 10);
    // With fewer than two fingers the drag is over, and the next one starts from zero.
    if (m_pointers < 2)
        m_dragSum = 0;
}

void PlayerScreen::pointerCancel()
{
    m_pointers = qBound(0, m_pointers - 1, 10);
    m_dragSum = 0;
}

void PlayerScreen::pointerMove(double dy)
{
    if (m_pointers < 2)
        return;
    // Both fingers add to the same sum: two fingers moving down by 30 each count as 60, and moving
    // back up takes away again.
    m_dragSum += dy;
    if (m_dragSum > kCloseDragSum) {
        // Reset before closing, so the next move of the same drag does not ask for it a second
        // time.
        m_dragSum = 0;
        closeByGesture();
    }
}

// The touches come from the whole window, so they also arrive while another page lies on top. Only
// the open page at the top of the navigator may react, or the gesture would close the wrong one.
void PlayerScreen::closeByGesture()
{
    if (Navigator *nav = Navigator::of(this)) {
        if (Route *route = Route::of(this); route && route->isOpen() && nav->currentPage() == this)
            nav->maybePop();
    }
}

// The track is taken by value because the coroutine can outlive the caller's copy. The result ends
// up in a snack bar, unless the screen has gone in the meantime.
QCoro::Task<> PlayerScreen::_toggleFavorite(Track track)
{
    QPointer<PlayerScreen> self(this);
    FavoriteState *favorites = AppScope::current()->read<FavoriteState>();
    // In the language of the moment the toggle starts.
    const AppStrings s = AppScope::current()->read<LocaleState>()->s();
    QString key;
    std::optional<QString> detail;
    try {
        // The returned value is the state after the toggle, true for a favourite, and picks the
        // matching text.
        const bool now = co_await favorites->toggleTrack(track);
        key = now ? QStringLiteral("player.add_favorite") : QStringLiteral("player.unfavorite");
    } catch (const FavoriteNeedSignIn &) {
        // Being signed out is an expected answer with a text of its own. It is caught before the
        // general case, which would log it and report a failure.
        key = QStringLiteral("common.sign_in_favorite");
    } catch (...) {
        logSetAside(lcUi(), "toggling a favourite on the player screen");
        key = QStringLiteral("common.favorite_failed");
        // The exception can only be fetched inside the handler, so its text is kept for the
        // message below.
        detail = errorText(std::current_exception());
    }
    if (!Navigator::stillShown(self))
        co_return;
    // Only a failure carries a detail, which is put after the general text and a colon.
    SnackBarHost::showText(self, detail ? s.t(key) + QStringLiteral(": ") + *detail : s.t(key));
}
