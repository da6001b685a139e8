/*
 * Builds the local player page and keeps it in step with the player and the lyric and subtitle
 * lookups. Child widgets send their requests here as signals, and these become calls on the state
 * objects; the states' change notices then lead back to sync(), which reads everything afresh and
 * hands it to the children. A new current path also starts a lookup through bindAfterFrame(). Work
 * that outlasts a call runs in coroutines that hold guarded pointers, since the screen or a state
 * may be gone when they resume.
 */
#include "ui/local/local_player_screen.h"

#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/screen_saver_inhibitor.h"
#include "state/local_enrichment_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/local/local_player_audio_stage.h"
#include "ui/local/local_player_dialogs.h"
#include "ui/local/local_player_format.h"
#include "ui/local/local_player_queue_drawer.h"
#include "ui/local/local_player_top_bar.h"
#include "ui/local/local_player_transport.h"
#include "ui/local/local_player_video_stage.h"
#include "ui/local/media_info_sheet.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace LocalPlayerFormat;

namespace {
// A thin gold bar with a segment sweeping across while lookups run.
class LoadingLine : public QWidget {
public:
    // The ticker is tied to this widget, and each new pulse value asks for a repaint.
    explicit LoadingLine(QWidget *parent) : QWidget(parent), m_sweep(new Pulse(700, this))
    {
        setObjectName(QStringLiteral("localPlayerLoading"));
        setFixedHeight(2);
        m_sweep->ticker()->setView(this);
        QObject::connect(m_sweep, &Pulse::valueChanged, this, [this]() { update(); });
    }
    // Showing and animating go together, so no pulse keeps running behind a hidden line.
    void setRunning(bool running)
    {
        setVisible(running);
        if (running)
            m_sweep->start();
        else
            m_sweep->stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Painting::withAlpha(kGold, 0.18));
        const int w = width() / 3;
        // The segment is a third of the width and travels over the rest: at width 300 it is 100
        // wide, and a value of 0.5 puts it at x 100.
        p.fillRect(QRect(int((width() - w) * m_sweep->value()), 0, w, height()), kGold);
    }

private:
    Pulse *m_sweep;
};

} // namespace

// One set shared by all screens, made on first use. The reference is writable, so callers install
// their functions through it.
LocalPlayerScreen::Hooks &LocalPlayerScreen::hooks()
{
    static Hooks h;
    return h;
}

LocalPlayerScreen::LocalPlayerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalPlayerScreen"));
    setFocusPolicy(Qt::StrongFocus);
    AppScope *scope = AppScope::current();
    m_player = scope->read<LocalPlayerState>();
    // Lyrics and subtitles are an extra: a scope without their lookups
    // (some tools and tests) still gets a working player.
    try {
        // When this read throws, m_enrichment stays null, and each later use has to check for
        // that.
        m_enrichment = scope->read<LocalEnrichmentState>();
    } catch (...) {
        logSetAside(lcUi, "Finding the lyrics and subtitle lookups for the local player");
    }

    m_glow = new Pulse(2400, this);
    m_glow->ticker()->setView(this);
    // Frames only as often as the disc's glow visibly changes.
    m_glow->setStepsPerSwing(Painting::shadowChangeSteps(0.18, 36, 0.40, 64, 0));
    m_inhibitor = new ScreenSaverInhibitor(QStringLiteral("Calimora Music"), this);

    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    // The page for no current item: a bare bar with back, and the text.
    m_nothing = new QWidget(this);
    m_nothing->setObjectName(QStringLiteral("localPlayerNothing"));
    auto *nothingCol = new QVBoxLayout(m_nothing);
    nothingCol->setContentsMargins(8, 6, 8, 6);
    m_nothingBack = new ClmButton(Icons::Back, m_nothing);
    m_nothingBack->setObjectName(QStringLiteral("localPlayerNothingBack"));
    m_nothingBack->setColor(Qt::white);
    nothingCol->addWidget(m_nothingBack, 0, Qt::AlignLeft);
    nothingCol->addStretch(1);
    m_nothingText = new PlainLabel(m_nothing);
    m_nothingText->setObjectName(QStringLiteral("localPlayerNothingText"));
    m_nothingText->setAlignment(Qt::AlignCenter);
    m_nothingText->setFont(PlayerStyle::font(15));
    PlayerStyle::setInk(m_nothingText, Painting::withAlpha(Qt::white, 0.7));
    nothingCol->addWidget(m_nothingText);
    nothingCol->addStretch(2);
    connect(m_nothingBack, &QAbstractButton::clicked, this, [this]() { Navigator::popFrom(this); });

    m_content = new QWidget(this);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *column = new QVBoxLayout();
    column->setSpacing(0);
    m_topBar = new LocalPlayerTopBar(m_content);
    column->addWidget(m_topBar);
    auto *stageBox = new QWidget(m_content);
    m_stages = new QStackedLayout(stageBox);
    m_audio = new LocalPlayerAudioStage(m_glow, stageBox);
    m_video = new LocalPlayerVideoStage(m_player, nullptr, stageBox);
    auto *videoHolder = new QWidget(stageBox);
    auto *videoPad = new QVBoxLayout(videoHolder);
    videoPad->setContentsMargins(16, 8, 16, 8);
    videoPad->addWidget(m_video);
    // The order fixes the stage numbers: 0 is audio, 1 is video. sync() and showsVideo() use these
    // numbers directly.
    m_stages->addWidget(m_audio);
    // The holder, not the stage itself, is the stacked page, so that the video keeps its margins.
    m_stages->addWidget(videoHolder);
    column->addWidget(stageBox, 1);
    m_videoLine = new PlainLabel(m_content);
    m_videoLine->setObjectName(QStringLiteral("localPlayerVideoLyric"));
    m_videoLine->setAlignment(Qt::AlignCenter);
    m_videoLine->setWordWrap(true);
    m_videoLine->setFont(PlayerStyle::font(16));
    PlayerStyle::setInk(m_videoLine, Qt::white);
    column->addWidget(m_videoLine);
    auto *loading = new LoadingLine(m_content);
    m_loading = loading;
    column->addWidget(m_loading);
    m_transport = new LocalPlayerTransport(m_player, m_content);
    column->addWidget(m_transport);
    row->addLayout(column, 1);
    m_drawer = new LocalPlayerQueueDrawer(m_player, m_content);
    row->addWidget(m_drawer);

    m_pages->addWidget(m_content);
    m_pages->addWidget(m_nothing);
    // The pointer is already the member, so nothing is swapped; the call only passes it on to the
    // video stage, which must exist by now.
    setInhibitor(m_inhibitor);

    connect(m_topBar, &LocalPlayerTopBar::back, this, [this]() { Navigator::popFrom(this); });
    connect(m_topBar, &LocalPlayerTopBar::toggleDrawer, this, [this]() {
        m_drawerWanted = !m_drawerWanted;
        sync();
    });
    connect(m_topBar, &LocalPlayerTopBar::menuChosen, this, &LocalPlayerScreen::chooseMenu);
    connect(m_transport, &LocalPlayerTransport::jumpRequested, this, &LocalPlayerScreen::openJumpToTime);
    connect(m_transport, &LocalPlayerTransport::speedRequested, this, &LocalPlayerScreen::openSpeedDialog);
    connect(m_transport, &LocalPlayerTransport::castRequested, this, &LocalPlayerScreen::openCast);
    connect(m_video, &LocalPlayerVideoStage::fullScreenRequested, this, &LocalPlayerScreen::toggleFullScreen);

    // Any change in the player leads to a full sync(), so that method has to stay cheap when
    // little has changed.
    scope->watch<LocalPlayerState>(this, [this]() { sync(); });
    if (m_enrichment)
        scope->watch<LocalEnrichmentState>(this, [this]() { sync(); });
    scope->watch<LocaleState>(this, [this]() { relabel(); });
    Restyle::follow(this, [this]() { relabel(); });
    m_glow->start();
    // The watches report changes, so the first texts and values are filled in by hand once all the
    // children exist.
    relabel();
    sync();
}

// Needed besides hideEvent: once this destructor has finished, a hide during the base class's
// teardown no longer reaches the override.
LocalPlayerScreen::~LocalPlayerScreen()
{
    if (m_inhibitor)
        m_inhibitor->release();
}

// Returns the screen at once, without waiting for the push to finish. Without a navigator nothing
// is created and the result is null.
LocalPlayerScreen *LocalPlayerScreen::open(Navigator *navigator)
{
    if (!navigator)
        return nullptr;
    auto *screen = new LocalPlayerScreen();
    fireAndForget(navigator->push(screen));
    return screen;
}

// Takes ownership of the new inhibitor. The old one is released before it is deleted, and the
// video stage gets the new pointer in the same call so that it is not left with the deleted one.
// Null is accepted and leaves the screen without an inhibitor.
void LocalPlayerScreen::setInhibitor(ScreenSaverInhibitor *inhibitor)
{
    if (inhibitor != m_inhibitor) {
        if (m_inhibitor)
            m_inhibitor->release();
        delete m_inhibitor;
        m_inhibitor = inhibitor;
        if (m_inhibitor)
            m_inhibitor->setParent(this);
    }
    m_video->setInhibitor(m_inhibitor);
}

bool LocalPlayerScreen::showsNothing() const { return m_pages->currentWidget() == m_nothing; }

bool LocalPlayerScreen::showsVideo() const { return !showsNothing() && m_stages->currentIndex() == 1; }

// isHidden() looks at the drawer's own flag, so the answer holds even while the screen itself is
// not on display; isVisible() would then say no.
bool LocalPlayerScreen::drawerVisible() const { return !showsNothing() && !m_drawer->isHidden(); }

std::optional<QString> LocalPlayerScreen::videoLyricLine() const
{
    if (m_videoLine->isHidden())
        return std::nullopt;
    return m_videoLine->text();
}

void LocalPlayerScreen::relabel()
{
    const AppStrings s = AppScope::current()->read<LocaleState>()->s();
    m_nothingText->setText(s.t(QStringLiteral("player.nothing")));
    m_topBar->relabel(s);
}

// Brings the whole page in line with the current state. It runs on each change of the player or
// the lookups, on resizing and on the drawer toggle, so it must give the same result when
// repeated. Without a current item it shows the empty page, switches the video stage off, stops
// the loading line and leaves the other children as they were.
void LocalPlayerScreen::sync()
{
    if (!m_player)
        return;
    const std::optional<LocalMediaItem> &current = m_player->current();
    if (!current) {
        m_pages->setCurrentWidget(m_nothing);
        m_video->setActive(false);
        m_loading->setVisible(false);
        static_cast<LoadingLine *>(m_loading)->setRunning(false);
        return;
    }
    m_pages->setCurrentWidget(m_content);
    // A copy, because current() refers to a value inside the player that may change during the
    // calls below.
    const LocalMediaItem item = *current;
    if (item.path != m_boundPath) {
        // Recorded before the lookup is scheduled, so further syncs for the same path do not start
        // it again.
        m_boundPath = item.path;
        bindAfterFrame();
    }

    const qint64 duration = m_player->effectiveDurationMs();
    const qint64 position = m_player->positionMs();
    const std::optional<LyricsResult> lyrics = m_enrichment ? m_enrichment->lyrics() : std::nullopt;
    const std::optional<SubtitleResult> subtitle = m_enrichment ? m_enrichment->subtitle() : std::nullopt;
    // Timed lyrics give one line for the present position; unsynced ones give their whole text in
    // `plain`. The audio stage receives both, while a video shows only the timed line.
    std::optional<QString> line;
    if (lyrics && !lyrics->lines.isEmpty())
        line = currentLyricLine(lyrics->lines, position);
    std::optional<QString> plain;
    if (lyrics && !lyrics->synced)
        plain = lyrics->text;

    const int queueLength = int(m_player->queue().size());
    m_topBar->setItem(item.isVideo, queueLength, m_drawerWanted);
    // Any value but "no" counts as on; chooseMenu() writes "auto" or "no" for the same switch.
    m_topBar->setSwitches(m_player->gapless(), m_player->hwdec() != QLatin1String("no"));

    m_stages->setCurrentIndex(item.isVideo ? 1 : 0);
    m_video->setActive(item.isVideo);
    m_video->sync();
    if (!item.isVideo)
        m_audio->setContent(item.title, item.artist, m_player->playing(), line, plain);
    m_videoLine->setText(item.isVideo && line ? *line : QString());
    // Hidden, not just emptied, when there is no line: videoLyricLine() takes the hidden flag to
    // mean none.
    m_videoLine->setVisible(item.isVideo && line.has_value());
    // m_loading is created as a LoadingLine in the constructor, which makes this cast valid.
    // Without lookups the line never runs.
    static_cast<LoadingLine *>(m_loading)->setRunning(m_enrichment && (m_enrichment->loadingLyrics() || m_enrichment->loadingSubs()));

    LocalPlayerTransport::Values v;
    v.title = item.title;
    v.isVideo = item.isVideo;
    v.positionMs = position;
    v.durationMs = duration;
    v.playing = m_player->playing();
    v.shuffle = m_player->shuffle();
    v.repeat = m_player->repeat();
    v.info = infoText(lyrics ? std::optional<QString>(lyrics->source) : std::nullopt,
                      subtitle ? std::optional<QString>(subtitle->source) : std::nullopt);
    v.error = m_player->lastError();
    v.rate = m_player->rate();
    m_transport->sync(v);

    // At width 800 a wanted drawer is hidden for a queue of one entry and shown for two; from 960
    // on it is shown for either. A hidden drawer is not filled, as it is synced again here when it
    // returns.
    m_drawer->setVisible(drawerShown(m_drawerWanted, width(), queueLength));
    if (!m_drawer->isHidden())
        m_drawer->sync();
}

// Starts the lookup for the current item from a zero-delay timer, outside the running sync(). The
// item is read when the timer fires, so if the track has changed again by then, the newer one is
// bound.
void LocalPlayerScreen::bindAfterFrame()
{
    // After this frame: the enrichment state learns the item, and a subtitle
    // it finds is put on the video.
    m_bindTimer = Scheduler::instance().singleShot(0, [this]() {
        // Checked again here because the player may have gone or stopped since the timer was set.
        if (!m_player || !m_enrichment || !m_player->current())
            return;
        // The values are passed as arguments, not captured: the closure is a temporary that dies
        // at the end of this statement, while the coroutine keeps copies of its parameters across
        // each co_await. `self` is used only before the first one.
        fireAndForget([](QPointer<LocalPlayerScreen> self, LocalMediaItem item) -> QCoro::Task<> {
            QPointer<LocalEnrichmentState> enrichment = self->m_enrichment;
            QPointer<LocalPlayerState> player = self->m_player;
            co_await enrichment->bindItem(item);
            // The lookup can take a while. If another item has been bound meanwhile, the subtitle
            // now held belongs to that one and must not be applied on behalf of this item.
            if (!enrichment || !player || enrichment->boundPath() != item.path)
                co_return;
            if (const std::optional<SubtitleResult> subtitle = enrichment->subtitle())
                co_await player->applySubtitleFile(subtitle->path);
        }(QPointer<LocalPlayerScreen>(this), *m_player->current()));
    });
}

// Carries out a top bar menu choice, named by its string; `checked` matters only for the two
// switches. The order of the checks is deliberate in effect: switches, full screen and info work
// without a current item, "clear_subs" needs one, and "lyrics" and "subs" need the lookups as
// well. An unknown value does nothing.
void LocalPlayerScreen::chooseMenu(const QString &value, bool checked)
{
    if (!m_player)
        return;
    if (value == QLatin1String("gapless")) {
        fireAndForget(m_player->setGapless(checked));
        return;
    }
    if (value == QLatin1String("hwdec")) {
        fireAndForget(m_player->setHardwareDecode(checked ? QStringLiteral("auto") : QStringLiteral("no")));
        return;
    }
    if (value == QLatin1String("fullscreen")) {
        toggleFullScreen();
        return;
    }
    if (value == QLatin1String("info")) {
        fireAndForget(showLocalMediaInfoSheet(this));
        return;
    }
    if (!m_player->current())
        return;
    const LocalMediaItem item = *m_player->current();
    if (value == QLatin1String("clear_subs")) {
        fireAndForget(m_player->clearSubtitle());
        return;
    }
    if (!m_enrichment)
        return;
    if (value == QLatin1String("lyrics")) {
        fireAndForget(m_enrichment->scrapeLyricsOnline(item));
    } else if (value == QLatin1String("subs")) {
        // Arguments instead of captures, for the same lifetime reason as in bindAfterFrame().
        fireAndForget([](QPointer<LocalPlayerScreen> self, QPointer<LocalEnrichmentState> enrichment,
                         QPointer<LocalPlayerState> player, LocalMediaItem item) -> QCoro::Task<> {
            co_await enrichment->downloadSubtitles(item);
            if (!enrichment)
                co_return;
            std::optional<SubtitleResult> subtitle = enrichment->subtitle();
            // Applied even if the screen has been closed meanwhile, since playback goes on without
            // it. Only the message below needs the screen.
            if (subtitle && player)
                co_await player->applySubtitleFile(subtitle->path);
            if (!Navigator::stillShown(self) || !enrichment)
                co_return;
            // Read again because applying the file was another wait, during which the result may
            // have changed. The message names the source if there is a subtitle, else gives the
            // lookup's own message, else a fixed text.
            subtitle = enrichment->subtitle();
            QString text;
            if (subtitle)
                text = QStringLiteral("Subtitle · ") + subtitle->source;
            else if (enrichment->message())
                text = *enrichment->message();
            else
                text = QStringLiteral("No subtitle");
            SnackBarHost::showText(self, text);
        }(QPointer<LocalPlayerScreen>(this), m_enrichment, m_player, item));
    }
}

void LocalPlayerScreen::openSpeedDialog()
{
    if (m_player)
        fireAndForget(LocalPlayerDialogs::showSpeedDialog(this, m_player));
}

void LocalPlayerScreen::openJumpToTime()
{
    if (m_player)
        fireAndForget(LocalPlayerDialogs::showJumpToTime(this, m_player, m_player->effectiveDurationMs()));
}

void LocalPlayerScreen::openCast()
{
    if (!m_player)
        return;
    // With an item but no hook installed, nothing happens; the message is only for having no item.
    if (const std::optional<LocalMediaItem> &item = m_player->current()) {
        if (hooks().openCast)
            hooks().openCast(this, item->path, item->title);
        return;
    }
    if (Navigator::isShown(this))
        SnackBarHost::showText(this, QStringLiteral("Nothing is playing to cast"), 4000);
}

void LocalPlayerScreen::toggleFullScreen()
{
    QWidget *top = window();
    if (!top)
        return;
    // Flips just the full-screen bit, so a maximized window is still maximized when it comes back.
    top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
}

// F11 works only while a video is showing, but Escape leaves full screen on any page. Escape in a
// normal window goes to the base class, so a parent can still act on it.
void LocalPlayerScreen::keyPressEvent(QKeyEvent *event)
{
    QWidget *top = window();
    if (event->key() == Qt::Key_F11 && showsVideo()) {
        toggleFullScreen();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && top && (top->windowState() & Qt::WindowFullScreen)) {
        top->setWindowState(top->windowState() & ~Qt::WindowFullScreen);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LocalPlayerScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing the screen lets the display sleep again (playback goes on).
    if (m_inhibitor)
        m_inhibitor->release();
}

void LocalPlayerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The drawer rule depends on the width, so a resize alone can show or hide it.
    sync();
}

void LocalPlayerScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackdrop);
    // A faint warm glow at the upper left.
    QRadialGradient glow(QPointF(width() * 0.12, height() * 0.08), qMax(width(), height()) * 0.7);
    glow.setColorAt(0, QColor(0x5A, 0x3A, 0x10, 70));
    glow.setColorAt(1, QColor(0x5A, 0x3A, 0x10, 0));
    p.fillRect(rect(), glow);
}
