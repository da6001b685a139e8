#pragma once
#include "platform/scheduler.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class MediaControlsBridge;
class QLabel;
class QSlider;
class QToolButton;

// The floating mini player: a small frameless window above the others with
// the cover, title, artist, previous / play-pause / next, the position and
// volume sliders and the time. It shows the bridge's now-playing record and
// sends its commands through the bridge; it is dragged by its background.
// Built once, then only hidden and shown.
class MiniPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 148;
    // Slider steps per second of position; the volume slider has 1000 steps.
    static constexpr int kPositionSteps = 1000;
    static constexpr int kVolumeSteps = 1000;

    explicit MiniPanel(MediaControlsBridge &bridge, QWidget *parent = nullptr);

    // Everything from the record; the position slider only while the user is
    // not dragging. Values are set without sending anything back.
    void refresh();
    // Texts and images only.
    void refreshChrome();
    // What changes with time: the play/pause image, the position and the time.
    void refreshProgress();
    // The volume slider's value, set without sending anything.
    void refreshVolume();

    // For tests and screenshots.
    QString titleText() const;
    QString artistText() const;
    QString timeText() const;
    // The symbol name the play/pause button shows.
    const QString &playSymbol() const { return m_playSymbol; }
    bool showsAppIcon() const { return m_showsAppIcon; }
    QImage coverImage() const;
    QSlider *positionSlider() const { return m_position; }
    QSlider *volumeSlider() const { return m_volume; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *playButton() const { return m_play; }
    QToolButton *nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void build();
    void refreshTexts();
    void refreshPlay();
    void refreshPosition();
    void refreshTime();
    void miniScrub(int value);
    void commitMiniScrub();
    void miniVolumeChanged(int value);
    void commitMiniVolume();

    MediaControlsBridge &m_bridge;
    QLabel *m_art = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_close = nullptr;
    QSlider *m_position = nullptr;
    QSlider *m_volume = nullptr;
    QString m_titleFull;
    QString m_artistFull;
    QString m_playSymbol;
    bool m_showsAppIcon = true;
    Timer m_scrubCommit;
    Timer m_volumeCommit;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
