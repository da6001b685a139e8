#pragma once
#include "platform/scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LocalEnrichmentState;
class LocalPlayerAudioStage;
class LocalPlayerQueueDrawer;
class LocalPlayerState;
class LocalPlayerTopBar;
class LocalPlayerTransport;
class LocalPlayerVideoStage;
class PlainLabel;
class Pulse;
class QStackedLayout;
class ScreenSaverInhibitor;
class ClmButton;
class Navigator;

// The full-screen player of local audio and video: the video surface or an
// audio stage with lyrics, the transport, and the queue drawer. Closing it
// does not stop playback; with nothing current it shows "nothing playing"
// and stays open.
class LocalPlayerScreen : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Opens the cast sheet for a local file (set where casting exists);
        // completes when the sheet closes.
        std::function<void(QWidget *context, QString path, QString title)> openCast;
    };
    static Hooks &hooks();

    explicit LocalPlayerScreen(QWidget *parent = nullptr);
    ~LocalPlayerScreen() override;

    // Pushes a new local player screen on `navigator`.
    static LocalPlayerScreen *open(Navigator *navigator);

    // What the screen shows now.
    bool showsNothing() const;
    bool showsVideo() const;
    bool drawerVisible() const;
    bool drawerWanted() const { return m_drawerWanted; }
    std::optional<QString> boundPath() const { return m_boundPath; }
    // The text of the lyric line under a video; none when hidden.
    std::optional<QString> videoLyricLine() const;

    LocalPlayerTopBar *topBar() const { return m_topBar; }
    LocalPlayerAudioStage *audioStage() const { return m_audio; }
    LocalPlayerVideoStage *videoStage() const { return m_video; }
    LocalPlayerTransport *transport() const { return m_transport; }
    LocalPlayerQueueDrawer *drawer() const { return m_drawer; }
    QWidget *loadingBar() const { return m_loading; }
    Pulse *glow() const { return m_glow; }
    ScreenSaverInhibitor *inhibitor() const { return m_inhibitor; }
    // Replaces the display keeper (tests use one on a private bus); the
    // screen takes it.
    void setInhibitor(ScreenSaverInhibitor *inhibitor);

    // The screen's actions, as its controls run them.
    void chooseMenu(const QString &value, bool checked = false);
    void openSpeedDialog();
    void openJumpToTime();
    void openCast();
    void toggleFullScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();
    void relabel();
    void bindAfterFrame();

    QPointer<LocalPlayerState> m_player;
    QPointer<LocalEnrichmentState> m_enrichment;
    bool m_drawerWanted = true;
    std::optional<QString> m_boundPath;
    Timer m_bindTimer;

    Pulse *m_glow;
    ScreenSaverInhibitor *m_inhibitor = nullptr;
    QStackedLayout *m_pages;
    QWidget *m_content;
    QWidget *m_nothing;
    PlainLabel *m_nothingText;
    ClmButton *m_nothingBack;
    LocalPlayerTopBar *m_topBar;
    QStackedLayout *m_stages;
    LocalPlayerAudioStage *m_audio;
    LocalPlayerVideoStage *m_video;
    PlainLabel *m_videoLine;
    QWidget *m_loading;
    LocalPlayerTransport *m_transport;
    LocalPlayerQueueDrawer *m_drawer;
};
