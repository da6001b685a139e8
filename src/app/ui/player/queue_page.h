#pragma once
#include "domain/models/track.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppStrings;
class BadgePill;
class ClmButton;
class CoverBox;
class CoverGestures;
class FavoriteState;
class NetworkImage;
class PlainLabel;
class PlayerScreen;
class PlayerState;
class SeekBar;

// What the screen around the pages is showing at the moment.
struct QueuePageLook {
    bool eco = false;
    bool coverOnly = false;
    bool showVisualizer = true;
    // The current cover, for a page whose track has none.
    QString backdropUrl;
};

// One page of the player screen's vertical pager: one queue entry. Every page
// shows the entry's cover, title, artist and badges; the page of the playing
// entry also the lyric line, the favourite row, the visualizer and the
// transport, the others a button that plays their entry. A page is built once
// and brought in step in place (sync) when the player, the language, the
// colours or eco mode change.
class QueuePage : public QWidget {
public:
    QueuePage(PlayerScreen *screen, PlayerState *player, Track track, int index);

    const Track &track() const { return m_track; }
    int index() const { return m_index; }

    // Follows the player, the favourites, the language and the colours.
    void sync(const QueuePageLook &look);
    void syncFavorite(FavoriteState *favorites, const AppStrings &s);
    // The beat visualizer while it is shown on this page; none otherwise.
    QWidget *visualizer() const;

private:
    void buildInfo(QWidget *column);
    void buildFavoriteRow(QWidget *column);
    void buildControls(QWidget *column);
    QWidget *buildBadges(QWidget *parent);
    void setPicture(const QString &url, bool eco);
    void syncTransport(const AppStrings &s);
    void syncTexts(const AppStrings &s);
    void ensureVisualizer(double bpm, qint64 seed);

    QPointer<PlayerScreen> m_screen;
    PlayerState *m_player;
    Track m_track;
    int m_index;

    CoverBox *m_coverBox = nullptr;
    CoverGestures *m_gestures = nullptr;
    // The still cover is kept for the page's life; the moving one (eco mode
    // off, when the app provides one) lies over it and hides in eco mode.
    NetworkImage *m_still = nullptr;
    QColor m_placeholder;
    QPointer<QWidget> m_moving;
    QString m_movingUrl;
    QWidget *m_coverOnlySpace = nullptr;
    QWidget *m_info = nullptr;
    PlainLabel *m_title = nullptr;
    ClmButton *m_artist = nullptr;
    BadgePill *m_aiBadge = nullptr;
    BadgePill *m_riskBadge = nullptr;
    QWidget *m_lyricSlot = nullptr;
    QWidget *m_favRow = nullptr;
    ClmButton *m_heart = nullptr;
    ClmButton *m_share = nullptr;
    ClmButton *m_comments = nullptr;
    QWidget *m_visualizerSlot = nullptr;
    bool m_visualizerBuilt = false;
    bool m_hasVisualizer = false;
    QWidget *m_controls = nullptr;
    SeekBar *m_seekBar = nullptr;
    ClmButton *m_speed = nullptr;
    ClmButton *m_shuffle = nullptr;
    ClmButton *m_previous = nullptr;
    ClmButton *m_play = nullptr;
    ClmButton *m_next = nullptr;
    ClmButton *m_repeat = nullptr;
    PlainLabel *m_hint = nullptr;
    QWidget *m_playBox = nullptr;
    ClmButton *m_playButton = nullptr;
};
