#pragma once
#include <QWidget>

class ClmButton;
class PlainLabel;
class PlayerState;
class QLabel;
class SessionState;

// A small remote for the cloud player, at watch size on a black background:
// what plays, one large play/pause button, skip and favourite buttons and the
// live session's status. While this device leads the session the buttons
// drive the cloud player; while it follows, they send remote commands to the
// leader. It follows the player and the session in place.
class WatchRemoteScreen : public QWidget {
    Q_OBJECT
public:
    explicit WatchRemoteScreen(QWidget *parent = nullptr);
    ~WatchRemoteScreen() override;

    // The texts shown, for tests.
    QString titleText() const;
    QString subtitleText() const;
    QString statusText() const;
    // Whether the big button shows pause (the play intent is on).
    bool showsPause() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Shows what the player and the session hold now.
    void sync();
    void restyle();

    PlayerState *m_player = nullptr;
    SessionState *m_session = nullptr;
    ClmButton *m_back = nullptr;
    QLabel *m_barTitle = nullptr;
    PlainLabel *m_title = nullptr;
    PlainLabel *m_subtitle = nullptr;
    ClmButton *m_toggle = nullptr;
    ClmButton *m_skip = nullptr;
    ClmButton *m_heart = nullptr;
    PlainLabel *m_status = nullptr;
};
