#pragma once
#include "platform/method_channel.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QMainWindow;
class ArtworkLoader;
class MiniPanel;
class MprisService;
class StatusBarPlayerController;
class TouchBarModel;
struct NowPlayingReading;

// What the last full update carried for the status-bar player: its queue
// rows and the quality label (handed to the controller after each one).
struct StatusBarHandoff {
    QVariantList queue;
    qint64 queueIndex = 0;
    QString lyricLine;
    bool hiRes = false;
    std::optional<qint64> sampleRate;
};

// The host's one owner of what plays: answers the now-playing calls the app
// sends on "calimora/macos", keeps the last state pushed, publishes it to the
// desktop's media controls (MPRIS on the session bus) and turns their
// commands back into channel calls.
class MediaControlsBridge : public QObject {
    Q_OBJECT
public:
    struct Settings {
        // The shared settings store the now-playing snapshot goes to.
        QString suiteOrganization = QStringLiteral("Calimora");
        QString suiteApplication = QStringLiteral("calimora-shared");
        // Where downloaded covers are written (empty: the user's cache folder).
        QString artworkFolder;
        // Offer the media controls on the session bus when there is one.
        bool publishOnSessionBus = true;
    };

    static MediaControlsBridge &shared();

    // Before attach: where the snapshot and covers go, and whether to publish.
    void configure(const Settings &settings);
    const Settings &settings() const { return m_settings; }

    // Once per launch, by the application delegate: the channel it owns (held
    // weakly here) and the main window (may be null).
    void attach(std::weak_ptr<MethodChannel> channel, QMainWindow *window);

    // Offered every call from the app before the delegate looks at it: the
    // reply when the method is one of the bridge's own, else nothing.
    std::optional<QVariant> handleMethod(const MethodCall &call);

    // Sends a host-to-app call on a later turn of the event loop, when the
    // channel still exists; the reply is not awaited.
    void invoke(const QString &method, const QVariantMap &arguments = {});

    void applyNowPlaying(const QVariantMap &map);
    void clearNowPlaying();
    // The popover's position slider was released at `positionSec`.
    void seekFromStatus(double positionSec);
    // Brings the main window forward.
    void showMainWindowFromStatus();

    // "m:ss" with whole minutes and no hour field; not a finite number or a
    // negative one gives "0:00".
    static QString formatTime(double seconds);

    // The now-playing record, as the host's views read it.
    const QString &title() const { return m_title; }
    const QString &artist() const { return m_artist; }
    const QString &album() const { return m_album; }
    double durationSec() const { return m_durationSec; }
    double positionSec() const { return m_positionSec; }
    bool playing() const { return m_playing; }
    double volume() const { return m_volume; }
    const QImage &artworkImage() const { return m_artworkImage; }
    const std::optional<QString> &artworkURL() const { return m_artworkURL; }
    const QString &lyricLine() const { return m_lyricLine; }
    bool scrubbingTouch() const { return m_scrubbingTouch; }
    // Set while the user drags a position slider of the host's own views.
    void setScrubbingTouch(bool scrubbing) { m_scrubbingTouch = scrubbing; }
    // Where the user dragged a position slider of the host's own views to.
    void setDraggedPosition(double seconds);
    // A volume slider of the host's own views moved (0..1); every view shows
    // it before the app confirms it.
    void setVolumeFromView(double volume);
    const StatusBarHandoff &statusBarHandoff() const { return m_statusBarHandoff; }

    // The media bar's title line: the lyric line when there is one, else
    // "title — artist", else the title.
    QString touchBarTitleText() const;

    // The main window's media bar; null until attached with a window.
    TouchBarModel *touchBar() const { return m_touchBar.get(); }
    // A new bar for the main window, its items made from the record.
    TouchBarModel &makeTouchBar();
    // The application came forward: a main window without its bar gets one.
    void appDidBecomeActive();

    // The floating mini player; null until first shown.
    MiniPanel *miniPanel() const;
    // Shows it (built when needed) above the others, or hides it when shown.
    void toggleMiniPanel();
    // Builds it when needed and brings it up to date; does not show it.
    void ensureMiniPanel();
    // Builds it when needed, shows it and brings the application forward.
    void showMiniPanel();
    void hideMiniPanel();
    // Texts and images only, for callers that change nothing else.
    void refreshTouchBarChrome();
    void refreshMiniPanelChrome();

    ArtworkLoader &artworkLoader();
    // The media-controls service on the session bus; null where there is none.
    MprisService *mpris() const { return m_mpris; }

    // The tray player, made by attach; null before.
    StatusBarPlayerController *statusBar() const { return m_statusBar; }
    // The status item's title, tool tip and icon from the record, and the
    // tray player's popup when built.
    void refreshStatusBar();
    // Closes the tray player's popup when shown, else shows it.
    void toggleStatusPopover();

Q_SIGNALS:
    // After every update, clear and cover change.
    void nowPlayingChanged();

private:
    explicit MediaControlsBridge(QObject *parent = nullptr);
    ~MediaControlsBridge() override;

    enum class Shown { Nothing, Track, Idle };

    void applyProgress(const NowPlayingReading &reading);
    void applyFull(const NowPlayingReading &reading);
    void takeTimes(const NowPlayingReading &reading);
    void writeSnapshot(bool hiRes);
    void loadArtwork(const std::optional<QString> &url);
    void artworkArrived(const QString &url, quint64 generation, const QImage &image, const QString &file);
    void startMediaControls();
    void release();

    // Now-playing information for the desktop.
    void pushNowPlayingInfo();
    void pushNowPlayingPlaceholder();
    // A position that moved other than by playing is announced as a seek.
    void notePosition(bool sameTrack);
    void setPositionFromControl(double seconds);
    double expectedPosition() const;

    // The host's own views follow the record here; each skips what is not
    // built.
    void refreshTouchBar();
    void refreshMiniPanel();
    // Only what changes with time, for the once-a-second progress updates.
    void refreshProgressOnly();
    void startStatusBar();

    Settings m_settings;
    std::weak_ptr<MethodChannel> m_channel;
    QPointer<QMainWindow> m_hostWindow;
    QString m_title;
    QString m_artist;
    QString m_album;
    double m_durationSec = 0;
    double m_positionSec = 0;
    bool m_playing = false;
    double m_volume = 0.85;
    QImage m_artworkImage;
    QString m_artworkFile;
    std::optional<QString> m_artworkURL;
    bool m_scrubbingTouch = false;
    QString m_lyricLine;
    StatusBarHandoff m_statusBarHandoff;

    Shown m_shown = Shown::Nothing;
    quint64 m_trackNumber = 0;
    QString m_trackKey;
    double m_anchorPositionSec = 0;
    qint64 m_anchorMs = 0;
    bool m_anchorPlaying = false;

    std::unique_ptr<TouchBarModel> m_touchBar;
    QPointer<MiniPanel> m_miniPanel;
    bool m_watchingActivation = false;
    ArtworkLoader *m_artwork = nullptr;
    MprisService *m_mpris = nullptr;
    StatusBarPlayerController *m_statusBar = nullptr;
    bool m_attached = false;
};
