#pragma once
#include <QWidget>

class LocalPlayerState;
class NetworkImage;
class PlainLabel;
class PlayerState;
class QToolButton;

// The place of the mini player below the tab content. The shell shows it while
// the local or the cloud player holds something; this stand-in shows what
// plays and a play/pause button until the mini player itself takes its place.
class MiniPlayerSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;

    explicit MiniPlayerSlot(QWidget *parent = nullptr);

    QString title() const;
    QString artist() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    PlayerState *m_player = nullptr;
    LocalPlayerState *m_localPlayer = nullptr;
    NetworkImage *m_cover;
    QWidget *m_localMark;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    QToolButton *m_toggle;
};
