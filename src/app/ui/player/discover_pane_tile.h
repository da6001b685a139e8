#pragma once
#include "domain/models/track.h"
#include "platform/scheduler.h"

#include <QWidget>

#include <functional>

class ClmButton;
class NetworkImage;
class PlainLabel;

// One track of the player's discover pane: a card holding the cover (or a
// note box), the title over the artist, and a button that queues the track.
// A tap, Enter or Return plays it; a long press or the button queues it.
// A focus ring shows while the card has the keyboard focus.
class DiscoverPaneTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCover = 48;
    static constexpr qint64 kLongPressMs = 500;

    DiscoverPaneTile(const Track &track, const QString &coverUrl, std::function<void()> play,
                     std::function<void()> enqueue, QWidget *parent = nullptr);
    ~DiscoverPaneTile() override;

    const Track &track() const { return m_track; }
    NetworkImage *cover() const { return m_cover; }
    ClmButton *queueButton() const { return m_queue; }
    QString titleText() const;
    QString artistText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void restyle();

    Track m_track;
    std::function<void()> m_play;
    std::function<void()> m_enqueue;
    NetworkImage *m_cover;
    QWidget *m_noteBox;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    ClmButton *m_queue;
    Timer m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
};
