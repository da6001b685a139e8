/*
 * Keeps one record of what plays and mirrors it to the desktop's media controls, the media bar,
 * the mini panel and the tray player. App calls enter through handleMethod, change the record and
 * then refresh those outputs; desktop commands change the record first, so the outputs answer at
 * once, and reach the app through invoke. A position anchor, a place in the track with the clock
 * time it was noted, tells ordinary playing from a jump. Settings must be in place before the
 * first attach, which starts the bus services once, and release takes everything down when the
 * application object goes.
 */
#include "media_controls_bridge.h"

#include "artwork_loader.h"
#include "mini_panel.h"
#include "mpris_service.h"
#include "now_playing_reading.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/scheduler.h"
#include "platform/session_bus.h"
#include "platform/status_item_presence.h"
#include "status_bar_player_controller.h"
#include "status_notifier_item.h"
#include "touch_bar_model.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A position further than this from where playing would have taken it is a jump.
constexpr double kSeekToleranceSec = 1.5;

// The arguments are taken by value because the coroutine can outlive its caller, and the shared
// pointer keeps the channel alive until the call has finished.
QCoro::Task<> sendToApp(std::shared_ptr<MethodChannel> channel, QString method, QVariant arguments)
{
    try {
        co_await channel->invokeMethod(method, arguments);
    } catch (...) {
        // The app's answer is not read; its failure is not the host's.
        logSetAside(lcDesktop, "Sending a command to the app");
    }
}

// Turns seconds into whole microseconds without overflow. 9.2e12 seconds is 9.2e18 microseconds,
// just below the 64-bit limit of about 9.223e18, so larger values give the maximum. Negative,
// infinite and NaN input gives 0; 1.5 gives 1500000.
qint64 microseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    if (seconds > 9.2e12)
        return std::numeric_limits<qint64>::max();
    return qint64(std::llround(seconds * 1e6));
}

// A minimized window needs showNormal, since show alone leaves it minimized; otherwise show is
// used, which keeps a maximized window maximized.
void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

MediaControlsBridge::MediaControlsBridge(QObject *parent)
    : QObject(parent), m_title(QString::fromLatin1(kProductTitle))
{
    // The one instance lives in a static; what it holds on the bus and the
    // network goes before the application object does.
    qAddPostRoutine([] { MediaControlsBridge::shared().release(); });
}

MediaControlsBridge::~MediaControlsBridge() = default;

MediaControlsBridge &MediaControlsBridge::shared()
{
    static MediaControlsBridge bridge;
    return bridge;
}

// The raw pointers are set to null after each delete because the rest of the class tests them
// before use. The mini panel is held by a QPointer, which clears itself.
void MediaControlsBridge::release()
{
    delete m_statusBar;
    m_statusBar = nullptr;
    StatusItemPresence::setShown(false);
    delete m_miniPanel.data();
    m_touchBar.reset();
    delete m_mpris;
    m_mpris = nullptr;
    delete m_artwork;
    m_artwork = nullptr;
}

// The loader may already exist, so it is told of the new folder here; one made later reads it from
// the settings. The store names are read at each snapshot, but the choice to publish is read only
// when attach first starts the services.
void MediaControlsBridge::configure(const Settings &settings)
{
    m_settings = settings;
    if (m_artwork)
        m_artwork->setCacheFolder(settings.artworkFolder);
}

// Made on first use, so the signal is connected exactly once for each loader.
ArtworkLoader &MediaControlsBridge::artworkLoader()
{
    if (!m_artwork) {
        m_artwork = new ArtworkLoader(this);
        m_artwork->setCacheFolder(m_settings.artworkFolder);
        connect(m_artwork, &ArtworkLoader::loaded, this,
                [this](const QString &url, quint64 generation, const ArtworkLoader::Cover &cover) {
                    artworkArrived(url, generation, cover.image, cover.file);
                });
    }
    return *m_artwork;
}

// May be called again: the channel and window are replaced, and a window gets a new media bar. The
// activation watch and the two services are guarded by flags, so a repeat does not start them
// twice.
void MediaControlsBridge::attach(std::weak_ptr<MethodChannel> channel, QMainWindow *window)
{
    m_channel = std::move(channel);
    m_hostWindow = window;
    if (window)
        makeTouchBar();
    if (!m_watchingActivation) {
        m_watchingActivation = true;
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                appDidBecomeActive();
        });
    }
    if (!m_attached) {
        m_attached = true;
        startMediaControls();
        startStatusBar();
    }
}

// The controller is made even without a session bus, so the popover can still be toggled. Only the
// tray item depends on the bus, and when it fails to start the controller stays without one.
void MediaControlsBridge::startStatusBar()
{
    // Exactly one, kept until the program ends (see release()).
    if (m_statusBar)
        return;
    m_statusBar = new StatusBarPlayerController(this);
    if (!m_settings.publishOnSessionBus || !SessionBus::available())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *item = new StatusNotifierItem(bus, m_statusBar);
    // Only an item a tray really shows counts (closing the window hides it
    // only then).
    connect(item, &StatusNotifierItem::shownChanged, this, [](bool shown) { StatusItemPresence::setShown(shown); });
    if (!item->start()) {
        delete item;
        return;
    }
    m_statusBar->setStatusItem(item);
}

// m_mpris is set only after the service has started, so a non-null pointer means the controls are
// on the bus. Each early return leaves it null, and the publishing methods then do nothing.
void MediaControlsBridge::startMediaControls()
{
    if (!m_settings.publishOnSessionBus || !SessionBus::available())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcDesktop) << "No session bus: media controls not offered";
        return;
    }
    auto *service = new MprisService(bus, this);
    if (!service->start()) {
        delete service;
        return;
    }
    m_mpris = service;
    connect(service, &MprisService::commandRequested, this,
            [this](const QString &method, const QVariantMap &arguments) { invoke(method, arguments); });
    // A relative seek starts from where playing should have got to, not from the last reported
    // position. At an expected 100 s of 180 s, an offset of 5000000 gives 105 s and sends deltaMs
    // 5000. An unknown duration puts no upper limit on the target, and the inner max keeps the
    // clamp's bounds in order when the target is negative.
    connect(service, &MprisService::seekRequested, this, [this](qint64 offsetUs) {
        const double target = expectedPosition() + double(offsetUs) / 1e6;
        const double end = m_durationSec > 0 ? m_durationSec : target;
        setPositionFromControl(std::clamp(target, 0.0, std::max(0.0, end)));
        invoke(QStringLiteral("seekRelative"), {{QStringLiteral("deltaMs"), qint64(offsetUs / 1000)}});
    });
    // The record moves first, so the desktop sees the new place before the app answers: 90500000
    // is stored as 90.5 s and sent as positionMs 90500.
    connect(service, &MprisService::positionRequested, this, [this](qint64 positionUs) {
        setPositionFromControl(double(positionUs) / 1e6);
        invoke(QStringLiteral("seek"), {{QStringLiteral("positionMs"), qint64(positionUs / 1000)}});
    });
    connect(service, &MprisService::volumeRequested, this, [this](double volume) {
        setVolumeFromView(volume);
        invoke(QStringLiteral("setVolume"), {{QStringLiteral("volume"), volume}});
    });
    connect(service, &MprisService::raiseRequested, this, [this] { showMainWindowFromStatus(); });
}

// An empty optional means the method is not one of these, while a null QVariant means it was
// handled and has no result. An updateNowPlaying whose argument is not a map changes nothing but
// still counts as handled.
std::optional<QVariant> MediaControlsBridge::handleMethod(const MethodCall &call)
{
    const QString &method = call.method;
    if (method == QLatin1String("updateNowPlaying")) {
        if (call.arguments.typeId() == QMetaType::QVariantMap)
            applyNowPlaying(call.arguments.toMap());
    } else if (method == QLatin1String("clearNowPlaying")) {
        clearNowPlaying();
    } else if (method == QLatin1String("toggleMiniPlayer")) {
        toggleMiniPanel();
    } else if (method == QLatin1String("showMiniPlayer")) {
        showMiniPanel();
    } else if (method == QLatin1String("hideMiniPlayer")) {
        hideMiniPanel();
    } else if (method == QLatin1String("toggleStatusPopover")) {
        toggleStatusPopover();
    } else {
        return std::nullopt;
    }
    return QVariant();
}

// Queued even on the same thread, so a handler finishes its own work before the app is called. The
// channel is locked only when the queued call runs; if it has gone by then, the command is
// dropped. Empty arguments are sent as a null value, not as an empty map.
void MediaControlsBridge::invoke(const QString &method, const QVariantMap &arguments)
{
    QPointer<MediaControlsBridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, method, arguments]() {
            if (!self)
                return;
            std::shared_ptr<MethodChannel> channel = self->m_channel.lock();
            if (!channel)
                return;
            fireAndForget(sendToApp(channel, method, arguments.isEmpty() ? QVariant() : QVariant(arguments)));
        },
        Qt::QueuedConnection);
}

void MediaControlsBridge::applyNowPlaying(const QVariantMap &map)
{
    const NowPlayingReading reading = NowPlayingReading::read(map, m_scrubbingTouch);
    if (reading.progressOnly)
        applyProgress(reading);
    else
        applyFull(reading);
    Q_EMIT nowPlayingChanged();
}

// Position and volume are optional in a reading; when one is absent the record keeps the value it
// has. The other fields are overwritten each time.
void MediaControlsBridge::takeTimes(const NowPlayingReading &reading)
{
    m_durationSec = reading.durationSec;
    if (reading.positionSec)
        m_positionSec = *reading.positionSec;
    m_playing = reading.playing;
    m_lyricLine = reading.lyricLine;
    if (reading.volume)
        m_volume = *reading.volume;
}

// A progress update carries no new track, so the position is checked as the same track's. Title,
// cover, queue and snapshot are left alone, which keeps frequent updates cheap.
void MediaControlsBridge::applyProgress(const NowPlayingReading &reading)
{
    takeTimes(reading);
    notePosition(true);
    pushNowPlayingInfo();
    refreshProgressOnly();
    if (m_statusBar)
        m_statusBar->setLyric(m_lyricLine);
}

// The order matters: the track is compared before m_shown and the key change, the times are taken
// before notePosition reads them, and the record is complete before it is pushed and the views are
// refreshed.
void MediaControlsBridge::applyFull(const NowPlayingReading &reading)
{
    m_title = reading.title;
    m_artist = reading.artist;
    m_album = reading.album;
    takeTimes(reading);

    // The line breaks keep the fields apart, so title "ab" with artist "c" differs from title "a"
    // with artist "bc".
    const QString key = m_title + QLatin1Char('\n') + m_artist + QLatin1Char('\n') + m_album;
    // After a clear the state is Idle, so the same song coming back counts as a new track and gets
    // a new number, which becomes part of its MPRIS track id.
    const bool sameTrack = m_shown == Shown::Track && key == m_trackKey;
    if (!sameTrack) {
        ++m_trackNumber;
        m_trackKey = key;
    }
    m_shown = Shown::Track;
    notePosition(sameTrack);

    // Repeated updates with the same URL keep the cover already shown or the download under way.
    if (reading.artworkUrl != m_artworkURL) {
        m_artworkURL = reading.artworkUrl;
        loadArtwork(m_artworkURL);
    }
    pushNowPlayingInfo();
    refreshTouchBar();
    refreshMiniPanel();
    refreshStatusBar();
    m_statusBarHandoff = {reading.queue, reading.queueIndex, m_lyricLine, reading.hiRes, reading.sampleRate};
    if (m_statusBar) {
        m_statusBar->updateQueue(m_statusBarHandoff.queue, m_statusBarHandoff.queueIndex, m_statusBarHandoff.lyricLine);
        m_statusBar->updateHiRes(m_statusBarHandoff.hiRes, m_statusBarHandoff.sampleRate);
    }
    writeSnapshot(reading.hiRes);
}

// Dropping the URL as well as cancelling makes artworkArrived turn away a late cover, and lets the
// next track load its cover even from the same URL. The anchor goes back to a stopped 0, so no
// playing time is counted while idle.
void MediaControlsBridge::clearNowPlaying()
{
    artworkLoader().cancel();
    m_artworkURL.reset();
    m_artworkImage = QImage();
    m_artworkFile.clear();
    m_title = QString::fromLatin1(kProductTitle);
    m_artist.clear();
    m_album.clear();
    m_durationSec = 0;
    m_positionSec = 0;
    m_playing = false;
    m_shown = Shown::Idle;
    m_trackKey.clear();
    m_anchorPositionSec = 0;
    m_anchorMs = Scheduler::instance().nowMs();
    m_anchorPlaying = false;
    pushNowPlayingPlaceholder();
    refreshTouchBar();
    refreshMiniPanel();
    refreshStatusBar();
    Q_EMIT nowPlayingChanged();
}

void MediaControlsBridge::writeSnapshot(bool hiRes)
{
    const QVariantMap snapshot{
        {QStringLiteral("title"), m_title},
        {QStringLiteral("artist"), m_artist},
        {QStringLiteral("album"), m_album},
        {QStringLiteral("playing"), m_playing},
        {QStringLiteral("hiRes"), hiRes},
        {QStringLiteral("updatedAt"), double(Scheduler::instance().nowMs()) / 1000.0},
    };
    QSettings suite(m_settings.suiteOrganization, m_settings.suiteApplication);
    if (suite.status() == QSettings::NoError && suite.isWritable()) {
        suite.setValue(QStringLiteral("clm.nowPlaying"), snapshot);
        // Writes are held in memory until sync, so an error in storing the file shows in the
        // status only after it. That is why the status is checked a second time before the
        // fallback is skipped.
        suite.sync();
        if (suite.status() == QSettings::NoError)
            return;
    }
    // The shared store cannot be written: the program's own settings take it.
    QSettings own;
    own.setValue(QStringLiteral("clm.nowPlaying"), snapshot);
    own.sync();
}

// The old cover is dropped before the load, so a new track is not shown with the previous picture.
// A cover returned at once is shown here; one that comes later goes through artworkArrived.
void MediaControlsBridge::loadArtwork(const std::optional<QString> &url)
{
    m_artworkImage = QImage();
    m_artworkFile.clear();
    const std::optional<ArtworkLoader::Cover> cover = artworkLoader().load(url);
    if (!cover)
        return; // a download: the caller's refreshes show no cover meanwhile
    m_artworkImage = cover->image;
    m_artworkFile = cover->file;
    pushNowPlayingInfo();
    refreshTouchBar();
    refreshMiniPanel();
    refreshStatusBar();
}

void MediaControlsBridge::artworkArrived(const QString &url, quint64 generation, const QImage &image,
                                         const QString &file)
{
    // Only the cover of the current URL, from the newest load, is shown.
    if (!m_artwork || generation != m_artwork->generation() || !m_artworkURL || *m_artworkURL != url)
        return;
    m_artworkImage = image;
    m_artworkFile = file;
    pushNowPlayingInfo();
    refreshTouchBar();
    refreshMiniPanel();
    refreshStatusBar();
    Q_EMIT nowPlayingChanged();
}

// Adds the time passed since the anchor while playing: an anchor of 60 s noted at 10000 ms gives
// 62.5 s at 12500 ms. When paused it stays at the anchor, and a clock that went back counts as no
// time passed. The result is not limited to the duration.
double MediaControlsBridge::expectedPosition() const
{
    if (!m_anchorPlaying)
        return m_anchorPositionSec;
    const qint64 elapsedMs = std::max<qint64>(0, Scheduler::instance().nowMs() - m_anchorMs);
    return m_anchorPositionSec + double(elapsedMs) / 1000.0;
}

void MediaControlsBridge::notePosition(bool sameTrack)
{
    // Must be worked out before the anchor is moved, or the new position would be compared with
    // itself. With an anchor of 60 s one second ago, a report of 61.2 s is ordinary playing, while
    // 90 s is 29 s off and is announced. A new track moves the anchor without an announcement.
    const double expected = expectedPosition();
    m_anchorPositionSec = m_positionSec;
    m_anchorMs = Scheduler::instance().nowMs();
    m_anchorPlaying = m_playing;
    if (sameTrack && m_mpris && std::isfinite(m_positionSec) &&
        std::fabs(m_positionSec - expected) > kSeekToleranceSec)
        m_mpris->announceSeek(microseconds(m_positionSec));
}

// Moving the anchor along with the position means the app's next report from near the new place is
// not taken for a second jump. The seek is announced here whatever the distance.
void MediaControlsBridge::setPositionFromControl(double seconds)
{
    m_positionSec = seconds;
    m_anchorPositionSec = seconds;
    m_anchorMs = Scheduler::instance().nowMs();
    m_anchorPlaying = m_playing;
    pushNowPlayingInfo();
    if (m_mpris)
        m_mpris->announceSeek(microseconds(seconds));
}

// What is published depends on m_shown: before the first update only volume and position are
// filled in, a track gets its full description, and the idle state goes to the placeholder. A
// cover's address is given only when both the image and its file are present.
void MediaControlsBridge::pushNowPlayingInfo()
{
    if (!m_mpris)
        return;
    MprisState state;
    state.volume = m_volume;
    state.positionUs = microseconds(m_positionSec);
    if (m_shown == Shown::Idle) {
        pushNowPlayingPlaceholder();
        return;
    }
    if (m_shown == Shown::Track) {
        state.playbackStatus = m_playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
        state.trackId = QStringLiteral("/org/calimora/track/%1").arg(m_trackNumber);
        state.described = true;
        state.lengthUs = microseconds(m_durationSec);
        state.title = m_title;
        state.artists = m_artist.isEmpty() ? QStringList() : QStringList{m_artist};
        state.album = m_album.isEmpty() ? QString::fromLatin1(kProductTitle) : m_album;
        if (!m_artworkImage.isNull() && !m_artworkFile.isEmpty())
            state.artUrl = QUrl::fromLocalFile(m_artworkFile).toString();
    }
    m_mpris->publish(state);
}

void MediaControlsBridge::pushNowPlayingPlaceholder()
{
    if (!m_mpris)
        return;
    MprisState state;
    state.playbackStatus = QStringLiteral("Stopped");
    state.described = true;
    state.title = QString::fromLatin1(kProductTitle);
    state.album = QString::fromLatin1(kProductTitle);
    state.volume = m_volume;
    m_mpris->publish(state);
}

// The app takes whole milliseconds, cut and not rounded: 75.4567 s is sent as 75456. A value that
// is not finite is sent as 0, as converting it to an integer would be undefined.
void MediaControlsBridge::seekFromStatus(double positionSec)
{
    setPositionFromControl(positionSec);
    const double ms = std::isfinite(positionSec) ? std::trunc(positionSec * 1000.0) : 0.0;
    invoke(QStringLiteral("seek"), {{QStringLiteral("positionMs"), qint64(ms)}});
}

void MediaControlsBridge::showMainWindowFromStatus()
{
    if (QMainWindow *window = m_hostWindow.data()) {
        bringForward(window);
        return;
    }
    // Reached when no window was attached or the attached one has been destroyed; every top-level
    // main window is then brought forward.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (qobject_cast<QMainWindow *>(widget))
            bringForward(widget);
    }
}

QString MediaControlsBridge::formatTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // The cap keeps the conversion to a 64-bit integer in range. Fractions are dropped and minutes
    // run past 59, so 3725.9 gives 62:05.
    const qint64 s = qint64(std::min(std::floor(seconds), 9.0e15));
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

// Changes the record alone: the anchor stays and nothing is published or sent, so dragging does
// not flood the desktop or the app with seeks. seekFromStatus does that work for the final place.
void MediaControlsBridge::setDraggedPosition(double seconds)
{
    m_positionSec = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}

// Keeps the value within 0 to 1, so 1.3 becomes 1, and a value that is not finite becomes 0. The
// app is not told here; the caller sends setVolume itself, as the MPRIS handler does.
void MediaControlsBridge::setVolumeFromView(double volume)
{
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    pushNowPlayingInfo();
    if (m_touchBar)
        m_touchBar->refreshVolume();
    if (m_miniPanel)
        m_miniPanel->refreshVolume();
}

QString MediaControlsBridge::touchBarTitleText() const
{
    if (!m_lyricLine.isEmpty())
        return m_lyricLine;
    if (!m_artist.isEmpty())
        return m_title + QStringLiteral(" — ") + m_artist;
    return m_title;
}

// Replaces any earlier bar, so a pointer or reference to the old one must not be kept across this
// call.
TouchBarModel &MediaControlsBridge::makeTouchBar()
{
    m_touchBar = std::make_unique<TouchBarModel>(*this);
    // No hardware asks for the items here: they are all made at once.
    m_touchBar->makeDefaultItems();
    return *m_touchBar;
}

void MediaControlsBridge::appDidBecomeActive()
{
    if (m_hostWindow && !m_touchBar)
        makeTouchBar();
}

void MediaControlsBridge::refreshTouchBar()
{
    if (m_touchBar)
        m_touchBar->refresh();
}

void MediaControlsBridge::refreshMiniPanel()
{
    if (m_miniPanel)
        m_miniPanel->refresh();
}

void MediaControlsBridge::refreshTouchBarChrome()
{
    if (m_touchBar)
        m_touchBar->refreshChrome();
}

void MediaControlsBridge::refreshMiniPanelChrome()
{
    if (m_miniPanel)
        m_miniPanel->refreshChrome();
}

void MediaControlsBridge::refreshProgressOnly()
{
    if (m_touchBar)
        m_touchBar->refreshProgress();
    if (m_miniPanel)
        m_miniPanel->refreshProgress();
    if (m_statusBar)
        m_statusBar->refreshProgress(m_playing, m_positionSec, m_durationSec, m_volume);
}

void MediaControlsBridge::refreshStatusBar()
{
    if (!m_statusBar)
        return;
    // The product title with no artist is how the record looks when nothing plays, so the tray
    // then shows its icon without text. Title "Blue" by "Ana" gives the tool tip "Blue — Ana".
    const bool showsText = m_title != QLatin1String(kProductTitle) || !m_artist.isEmpty();
    if (showsText) {
        // Beside the icon a long title is cut; the tool tip has it whole.
        m_statusBar->setItemLook(m_playing, QStringLiteral(" ") + StatusBarPlayerController::shortTitle(m_title),
                                 m_artist.isEmpty() ? m_title : m_title + QStringLiteral(" — ") + m_artist);
    } else {
        m_statusBar->setItemLook(m_playing, QString(), m_title);
    }
    m_statusBar->refreshUI();
    m_statusBar->setLyric(m_lyricLine);
}

void MediaControlsBridge::toggleStatusPopover()
{
    if (m_statusBar)
        m_statusBar->togglePopover();
}

MiniPanel *MediaControlsBridge::miniPanel() const
{
    return m_miniPanel.data();
}

// A panel that was hidden is kept and refreshed; one that has been destroyed leaves the QPointer
// null and is built again.
void MediaControlsBridge::ensureMiniPanel()
{
    if (m_miniPanel) {
        m_miniPanel->refresh();
        return;
    }
    // A window of its own, kept until the program ends (see release()).
    m_miniPanel = new MiniPanel(*this);
}

void MediaControlsBridge::showMiniPanel()
{
    ensureMiniPanel();
    MiniPanel *panel = m_miniPanel.data();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// A panel that exists but is hidden is treated like one not yet built, so both are shown.
void MediaControlsBridge::toggleMiniPanel()
{
    if (!m_miniPanel || !m_miniPanel->isVisible())
        showMiniPanel();
    else
        m_miniPanel->hide();
}

void MediaControlsBridge::hideMiniPanel()
{
    if (m_miniPanel)
        m_miniPanel->hide();
}
