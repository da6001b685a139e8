#pragma once
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class LocalPlayerState;
class LocalVideoView;
class ScreenSaverInhibitor;

// The local player's video surface: the engine's picture fitted whole in a
// black box with round corners, subtitles drawn by the engine in the style
// set here. While shown and playing it keeps the display awake; when the
// window is minimised or hidden, or the application is about to quit, it
// pauses the player (and does not resume it).
class LocalPlayerVideoStage : public QWidget {
    Q_OBJECT
public:
    // The engine properties of the subtitle look: white 32 on black at 67 %,
    // centred, 16 from the sides and 24 from the bottom.
    static QList<QPair<QString, QString>> subtitleStyle();

    // `inhibitor` may be null (then the display is left alone); it is not taken.
    LocalPlayerVideoStage(LocalPlayerState *player, ScreenSaverInhibitor *inhibitor, QWidget *parent = nullptr);
    ~LocalPlayerVideoStage() override;

    // Whether the stage stands for the current item (a video); follows the
    // player's playing flag for the display.
    void setActive(bool active);
    bool active() const { return m_active; }
    // Re-reads the player's playing flag.
    void sync();
    // Replaces the display keeper (not taken); the old one is released.
    void setInhibitor(ScreenSaverInhibitor *inhibitor);
    LocalVideoView *view() const { return m_view; }

Q_SIGNALS:
    void fullScreenRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ensureView();
    void applySubtitleStyle();
    void updateInhibit();
    void pauseForLifecycle();

    QPointer<LocalPlayerState> m_player;
    QPointer<ScreenSaverInhibitor> m_inhibitor;
    LocalVideoView *m_view = nullptr;
    QPointer<QWidget> m_window;
    bool m_active = false;
    bool m_styled = false;
};
