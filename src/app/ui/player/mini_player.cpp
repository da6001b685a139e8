/*
 * Switches between a cloud bar, a local bar and nothing, according to what the two players hold.
 * State changes lead to sync(), which picks the face, sizes the widget, refreshes the visible bar
 * and starts or stops the pulse; favourite changes take the shorter way through syncFavorite().
 * The pulse drives the shadow drawn here around the cloud bar and the bar's progress rail.
 * glowRegion() limits those repaints to the pixels where the shadow can show. A sideways drag
 * moves the cloud bar and, at its end, skips or opens the queue.
 */
#include "ui/player/mini_player.h"

#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/backdrop_blur.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/pulse.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/cloud_bar.h"
#include "ui/player/local_mini_bar.h"
#include "ui/player/mini_bar_parts.h"
#include "ui/player/player_screen.h"
#include "ui/player/progress_rail.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {
const QColor kHeartRed = QColor::fromRgba(0xFFE11D48);
constexpr int kSideMargin = 16;
constexpr int kTopMargin = 16;
constexpr int kBottomMargin = 16;
constexpr int kCloudHeight = 80;
constexpr int kLocalHeight = 78;

// The colour taken from the cover when there is one, else the app's accent.
QColor accentColor()
{
    return AppScope::current()->read<CoverPaletteState>()->accentColor().value_or(ClmColors::accent);
}
} // namespace

// A hook shared by all mini players: assign through the reference a function that makes the local
// player's page. Until then it is empty and _openLocalPlayer() does nothing.
std::function<QWidget *()> &MiniPlayer::localPlayerPage()
{
    static std::function<QWidget *()> page;
    return page;
}

MiniPlayer::MiniPlayer(Navigator *navigator, QWidget *parent) : QWidget(parent), m_navigator(navigator)
{
    setObjectName(QStringLiteral("MiniPlayer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AppScope *scope = AppScope::current();
    // Every change is taken in place; nothing of the bar is made again.
    auto follow = [this]() { sync(); };
    scope->watch<LocalPlayerState>(this, follow);
    m_player = scope->watch<PlayerState>(this, follow);
    scope->watch<OfflineState>(this, follow);
    scope->watch<LocaleState>(this, follow);
    scope->watch<CoverPaletteState>(this, follow);
    scope->watch<EcoState>(this, follow);
    // A favourite change touches the heart alone, so the full sync is not needed.
    scope->watch<FavoriteState>(this, [this]() { syncFavorite(); });
    // The engine's playing flag counts while the play intent is off.
    connect(m_player->engine(), &AudioEngine::playingChanged, this, follow);

    LocalPlayerState *local = scope->read<LocalPlayerState>();
    m_local = new LocalMiniBar(this, local);
    m_local->onTap = [this]() { _openLocalPlayer(); };
    connect(m_local->queue, &QAbstractButton::clicked, this, [this]() { _openLocalPlayer(); });

    m_cloud = new CloudBar(this, m_player);
    m_cloud->onTap = [this]() { _openPlayer(); };
    PlayerState *player = m_player;
    connect(m_cloud->queue, &QAbstractButton::clicked, this, [this]() { _openQueue(); });
    connect(m_cloud->previous, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->previous()); });
    connect(m_cloud->play, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->toggle()); });
    connect(m_cloud->next, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->skip()); });
    connect(m_cloud->heart, &QAbstractButton::clicked, this, [this]() {
        if (const std::optional<NowPlaying> &np = m_player->nowPlaying())
            fireAndForget(_toggleFavorite(np->track));
    });

    // Attached to the cloud bar, so the local bar cannot be dragged.
    m_drag = new DragGesture(m_cloud, DragGesture::Axis::Horizontal);
    connect(m_drag, &DragGesture::updated, this, [this](QPointF delta, QPointF) { onDragUpdate(delta.x()); });
    connect(m_drag, &DragGesture::ended, this, [this](QPointF velocity) { onDragEnd(velocity.x()); });
    connect(m_drag, &DragGesture::cancelled, this, [this]() { onDragCancel(); });

    m_pulse = new Pulse(kPulseMs, this);
    // The swing moves the shadow by a dozen colour steps at most: a frame
    // for every few of them is as smooth to the eye, and more frames would
    // repaint pixels that barely change.
    m_pulse->setStepsPerSwing(glowFrames());
    connect(m_pulse, &Pulse::valueChanged, this, [this](double) {
        // Only the shadow changes, and the bar hides most of it. The rail's
        // line moves on the same frames: one repaint for both.
        if (m_face == Face::Cloud && !m_eco)
            update(glowRegion());
        m_cloud->rail->frame();
    });
    // Tells the rail whether pulse frames are arriving, since the handler above moves it on those
    // frames.
    connect(m_pulse->ticker(), &AnimationTicker::tickingChanged, m_cloud->rail, &ProgressRail::setFrameDriven);

    // sync() uses both bars and the pulse, so its first call waits until they exist.
    sync();
    Restyle::follow(this, [this]() { restyle(); });
}

MiniPlayer::~MiniPlayer() = default;

// The navigator given at construction, or the one found from this widget once that is absent or
// destroyed. Callers have to expect null.
Navigator *MiniPlayer::navigator() const { return m_navigator ? m_navigator.data() : Navigator::of(this); }

QWidget *MiniPlayer::cloudBar() const { return m_cloud; }

QWidget *MiniPlayer::localBar() const { return m_local; }

bool MiniPlayer::pulseRunning() const { return m_pulse->isRunning(); }

double MiniPlayer::pulseValue() const { return m_pulse->value(); }

qint64 MiniPlayer::pulseFrameMs() const { return m_pulse->frameInterval(); }

bool MiniPlayer::pulseTicking() const { return m_pulse->ticker()->isTicking(); }

// Counts the colour steps the shadow passes through between no glow and full glow, measured where
// it is strongest yet still visible.
int MiniPlayer::glowSteps()
{
    // Pixels show from the bar's edge, which lies kShadowOffset inside the
    // shadow's lower edge, and a little deeper at the bar's rounded corners.
    const double corner = MiniBarParts::kRadius * (1 - M_SQRT1_2);
    const double gMax = kGlowScale;
    return Painting::shadowChangeSteps(kShadowAlpha, kShadowBlur, kShadowAlpha + kShadowAlphaGrowth * gMax,
                                       kShadowBlur + kShadowBlurGrowth * gMax, -(kShadowOffset + corner));
}

// Division rounded up, and at least one frame: 13 steps at 3 per frame would give (13 + 2) / 3 =
// 5.
int MiniPlayer::glowFrames() { return qMax(1, (glowSteps() + kGlowStepsPerFrame - 1) / kGlowStepsPerFrame); }

// The part of this widget where the shadow can be seen. The pulse asks for it on each frame and
// paintEvent() on each repaint, so the result is kept until the bar's place, the widget's size or
// the bar's opacity changes.
QRegion MiniPlayer::glowRegion() const
{
    if (m_face != Face::Cloud)
        return {};
    const QRect bar = m_cloud->geometry();
    // The frosted bar is opaque inside its rounded outline once it holds its
    // backdrop; before that (and in eco mode) its tint lets the shadow through.
    const bool opaque = !static_cast<const BackdropBlur *>(m_cloud)->backdrop().isNull();
    if (bar == m_glowBar && size() == m_glowSize && opaque == m_glowOverOpaque && !m_glowRegion.isNull())
        return m_glowRegion;
    m_glowBar = bar;
    m_glowSize = size();
    m_glowOverOpaque = opaque;
    // Taken at the strongest glow, so one region fits the whole swing; three sigma and a pixel is
    // where the blur has faded out.
    const double widest = Painting::sigmaForRadius(kShadowBlur + kShadowBlurGrowth * kGlowScale);
    const int reach = int(std::ceil(widest * 3)) + 1;
    QRegion region(bar.translated(0, kShadowOffset).adjusted(-reach, -reach, reach, reach).intersected(rect()));
    if (opaque) {
        // First the whole bar is cut out, then the corner slivers are put back.
        region -= QRegion(bar);
        // Outside the rounded corners the shadow shows: per corner a few
        // bands as wide as the slivers between the outline and the corner
        // (one pixel more for the antialiased edge) in their rows. Few
        // rectangles paint and flush cheaply, and none reaches the bar's
        // contents.
        const double r = MiniBarParts::kRadius;
        // Width of the gap left of the outline in row y, counted from the bar's top. For a radius
        // of 18, row 0 gives 18 - 4.2 = 13.8, rounded up to 14, plus 1 = 15; row 5 gives 7.
        auto sliver = [r](int y) {
            const double dy = r - y - 0.5;
            return int(std::ceil(r - std::sqrt(qMax(0.0, r * r - dy * dy)))) + 1;
        };
        const int rows = int(std::ceil(r));
        for (int top = 0; top < rows;) {
            const int w = sliver(top);
            int end = top + 1;
            // A band goes on while its rows need at least half its width. With a radius of 18 that
            // makes three bands per corner: 15 wide for rows 0 to 4, 7 wide for rows 5 to 9 and 3
            // wide for rows 10 to 17.
            while (end < rows && sliver(end) * 2 >= w)
                ++end;
            const int h = end - top;
            region += QRect(bar.left(), bar.top() + top, w, h);
            // QRect's right() and bottom() name the last pixel inside, hence the + 1 in the
            // mirrored corners.
            region += QRect(bar.right() - w + 1, bar.top() + top, w, h);
            region += QRect(bar.left(), bar.bottom() - end + 1, w, h);
            region += QRect(bar.right() - w + 1, bar.bottom() - end + 1, w, h);
            top = end;
        }
        // A dragged bar can reach past the widget's edge, and its corner bands with it.
        region &= rect();
    }
    m_glowRegion = region;
    return region;
}

double MiniPlayer::glow() const { return m_eco ? 0.0 : kGlowScale * m_pulse->value(); }

// The cloud face asks for 80 + 16 + 16 = 112 pixels, the local one for 110, and no face for 0, so
// the layout closes the gap.
QSize MiniPlayer::sizeHint() const
{
    const int bar = m_face == Face::Local ? kLocalHeight : kCloudHeight;
    return {480, m_face == Face::None ? 0 : bar + kTopMargin + kBottomMargin};
}

QSize MiniPlayer::minimumSizeHint() const { return {240, sizeHint().height()}; }

QRect MiniPlayer::barRect() const
{
    const int h = m_face == Face::Local ? kLocalHeight : kCloudHeight;
    // 480 pixels of width leave 448 for the bar; below 32 the width stays at 0 instead of turning
    // negative.
    return {kSideMargin, kTopMargin, qMax(0, width() - 2 * kSideMargin), h};
}

void MiniPlayer::layoutBars()
{
    const QRect bar = barRect();
    m_local->setGeometry(bar);
    // Just the cloud bar follows the drag, rounded to whole pixels.
    m_cloud->setGeometry(bar.translated(int(std::lround(barShift())), 0));
}

void MiniPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBars();
}

// The two restyle() calls repaint what reads colours while painting; sync() then sets the colours
// that labels and buttons hold.
void MiniPlayer::restyle()
{
    m_local->restyle();
    m_cloud->restyle();
    update();
    sync();
}

// Brings the widget in line with the players and settings. It may run at any time after
// construction and as often as wanted, since the steps that cost a layout or a full repaint are
// taken just when their value differs.
void MiniPlayer::sync()
{
    AppScope *scope = AppScope::current();
    LocalPlayerState *local = scope->read<LocalPlayerState>();
    EcoState *eco = scope->read<EcoState>();
    m_eco = eco->enabled();
    const std::optional<NowPlaying> &np = m_player->nowPlaying();

    Face face = Face::Cloud;
    // The local player wins while it plays, or when the cloud player has no entry. A paused local
    // item therefore gives way to a cloud track, even a paused one.
    if (local->current() && (local->playing() || !np))
        face = Face::Local;
    else if (!np)
        face = Face::None;
    if (face != m_face) {
        // Set before the calls below, because sizeHint() and barRect() read m_face.
        m_face = face;
        update();
        setFixedHeight(sizeHint().height());
        updateGeometry();
        layoutBars();
    }
    // A bar without a parent yet is not shown as a window of its own.
    if (parentWidget())
        setVisible(face != Face::None);
    else if (face == Face::None)
        hide();
    m_local->setVisible(face == Face::Local);
    m_cloud->setVisible(face == Face::Cloud);
    const AppStrings s = scope->read<LocaleState>()->s();

    // Done ahead of the early returns, or the pulse would go on ticking for a bar nobody sees.
    if (face != Face::Cloud)
        _syncPulse(false, m_eco);
    if (face == Face::Local) {
        m_local->sync(s);
        return;
    }
    if (face == Face::None)
        return;

    m_cloud->sync(m_eco, s);
    syncFavorite();
    _syncPulse(m_player->playing(), m_eco);
    const QColor accent = accentColor();
    // A new accent colours the whole shadow, so it is repainted even while the pulse rests, as in
    // eco mode.
    if (accent != m_shadowAccent) {
        m_shadowAccent = accent;
        update();
    }
}

void MiniPlayer::syncFavorite()
{
    const std::optional<NowPlaying> &np = m_player->nowPlaying();
    // Also reached from the favourites' own changes, when there may be no track to show a heart
    // for.
    if (!np)
        return;
    AppScope *scope = AppScope::current();
    FavoriteState *favorites = scope->read<FavoriteState>();
    const bool fav = favorites->isFavorite(np->track);
    m_cloud->heart->setGlyph(fav ? Icons::Heart : Icons::HeartOutline);
    m_cloud->heart->setColor(fav ? kHeartRed : ClmColors::fg);
    m_cloud->heart->setToolTip(scope->read<LocaleState>()->s().favorite());
}

void MiniPlayer::_syncPulse(bool playing, bool eco)
{
    if (playing && !eco) {
        // sync() comes here on many changes that leave playback alone; a pulse already under way
        // is not started again.
        if (!m_pulse->isRunning())
            m_pulse->start();
    } else {
        m_pulse->stop();
    }
}

void MiniPlayer::paintEvent(QPaintEvent *event)
{
    // A repaint of the bar's contents (the rail, a label) lies where the bar
    // hides the shadow.
    if (m_face != Face::Cloud || !event->region().intersects(glowRegion()))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double g = glow();
    // m_shadowAccent is invalid until the first sync with the cloud face, so the colour is looked
    // up directly until then.
    const QColor shadow = Painting::withAlpha(m_shadowAccent.isValid() ? m_shadowAccent : accentColor(),
                                              kShadowAlpha + kShadowAlphaGrowth * g);
    const QPainterPath bar = Painting::roundedRect(QRectF(m_cloud->geometry()), MiniBarParts::kRadius);
    // Rectangle by rectangle: the painter blends a few short runs of rows
    // directly, where one clip of the whole ring would hand its many rows to
    // worker threads on every frame.
    for (const QRect &part : event->region()) {
        // Each call replaces the clip before it. The rectangles of a region do not overlap, so the
        // translucent shadow is blended once per pixel.
        p.setClipRect(part);
        Painting::drawShadow(p, bar, shadow, kShadowBlur + kShadowBlurGrowth * g, QPointF(0, kShadowOffset));
    }
}

void MiniPlayer::onDragUpdate(double dx)
{
    // Bounded at each step, so movement beyond the limit is not saved up and turning back moves
    // the bar at once.
    m_dragOffset = qBound(-kMaxDrag, m_dragOffset + dx, kMaxDrag);
    layoutBars();
    // The shadow moves with the bar: the place it leaves needs repainting as well as the new one,
    // which the glow region alone would not cover.
    update();
}

// Left skips; right queues the current track once more and opens the queue. A fast fling or a long
// enough drag is enough by itself, and anything less lets the bar spring back. Left is tested
// first, so a drag far to the right that ends in a fast fling to the left skips.
void MiniPlayer::onDragEnd(double velocity)
{
    // Saved first, as the bar goes back to its place before the outcome is decided.
    const double offset = m_dragOffset;
    m_dragOffset = 0;
    layoutBars();
    update();
    if (velocity < -kFlingVelocity || offset < -kDragThreshold) {
        fireAndForget(m_player->skip());
        return;
    }
    if (velocity > kFlingVelocity || offset > kDragThreshold) {
        if (const std::optional<NowPlaying> &np = m_player->nowPlaying()) {
            // A copy, because np refers to the player's own entry and enqueue() acts on that
            // player before the title is used.
            const Track track = np->track;
            m_player->enqueue(track);
            SnackBarHost::showText(navigator() ? static_cast<QWidget *>(navigator()) : this,
                                   QStringLiteral("Queued · ") + track.title);
        }
        _openQueue();
    }
}

void MiniPlayer::onDragCancel()
{
    m_dragOffset = 0;
    layoutBars();
    update();
}

void MiniPlayer::_openQueue()
{
    // The screen is created only once there is a navigator to take it, so none is left without an
    // owner.
    if (Navigator *nav = navigator())
        fireAndForget(nav->push(new QueueScreen()));
}

void MiniPlayer::_openPlayer() { PlayerScreen::open(navigator()); }

void MiniPlayer::_openLocalPlayer()
{
    Navigator *nav = navigator();
    if (!nav || !localPlayerPage())
        return;
    // The first pair of brackets fetches the hook, the second calls it to make the page; a null
    // page is not pushed.
    if (QWidget *page = localPlayerPage()())
        fireAndForget(nav->push(page));
}

// Takes the track by value: the copy lives in the coroutine, so it stays valid if the player moves
// on during the wait.
QCoro::Task<> MiniPlayer::_toggleFavorite(Track track)
{
    // The widget may be destroyed while the coroutine waits. After the wait it is reached through
    // this pointer alone, and only once stillShown() has agreed.
    QPointer<MiniPlayer> self(this);
    FavoriteState *favorites = AppScope::current()->read<FavoriteState>();
    QString key;
    std::optional<QString> detail;
    try {
        co_await favorites->toggleTrack(track);
    } catch (const FavoriteNeedSignIn &) {
        key = QStringLiteral("common.sign_in_favorite");
    } catch (...) {
        logSetAside(lcUi(), "toggling a favourite on the mini player");
        key = QStringLiteral("common.favorite_failed");
        detail = errorText(std::current_exception());
    }
    // An empty key means success, which needs no message: the heart follows through the watch on
    // FavoriteState.
    if (key.isEmpty() || !Navigator::stillShown(self))
        co_return;
    // In the language of the moment the answer came.
    const AppStrings s = AppScope::current()->read<LocaleState>()->s();
    QWidget *context = self->navigator() ? static_cast<QWidget *>(self->navigator()) : self.data();
    SnackBarHost::showText(context, detail ? s.t(key) + QStringLiteral(": ") + *detail : s.t(key));
}
