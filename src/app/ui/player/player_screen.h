#pragma once
#include "domain/models/track.h"
#include "platform/scheduler.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ClmButton;
class Navigator;
class NetworkImage;
class Pager;
class PlainLabel;
class PlayerState;
class QHBoxLayout;
class QVBoxLayout;
class QWindow;
class QueuePage;
struct QueuePageLook;
class TopBar;

// The full-screen view of the cloud player: three horizontal pages (the
// discover pane, the now-playing page and the lyrics page) over a backdrop
// made from the current cover. The now-playing page is a vertical pager with
// one page per queue entry: swiping it plays the next or previous entry, and
// it follows the player when the queue index changes elsewhere.
class PlayerScreen : public QWidget {
    Q_OBJECT
public:
    // The parts of the screen that other parts of the app provide. Each left
    // empty keeps its place empty (the cover shows still).
    struct Hooks {
        std::function<QWidget *(PlayerScreen *)> discoverPane;
        std::function<QWidget *(PlayerScreen *)> lyricsPanel;
        // The current lyric line under the title; a tap on it should call
        // PlayerScreen::showLyricsPage.
        std::function<QWidget *(PlayerScreen *)> nowLyricStrip;
        // The beat visualizer, 120 high, for the current track.
        std::function<QWidget *(PlayerScreen *, double bpm, qint64 seed)> beatVisualizer;
        // The moving cover (eco mode off); none: a still cover.
        std::function<QWidget *(QString url, qreal radius, qreal depth)> parallaxCover;
        std::function<void(PlayerScreen *)> openMoreSheet;
        std::function<void(PlayerScreen *)> openContextMenu;
        std::function<void(PlayerScreen *, Track)> openArtist;
        std::function<void(PlayerScreen *, Track)> shareTrack;
        std::function<void(PlayerScreen *, QString title, qint64 trackId)> showComments;
    };
    static Hooks &hooks();

    static constexpr int kMaxColumnWidth = 640;
    static constexpr int kMaxCover = 420;
    static constexpr double kCloseDragSum = 90;

    explicit PlayerScreen(QWidget *parent = nullptr);
    ~PlayerScreen() override;

    // The player route: pushes a new player screen on `navigator`.
    static PlayerScreen *open(Navigator *navigator);
    // What every view that starts cloud playback does: `play` (the player
    // call, already started) runs while the player screen is pushed on the
    // navigator of `context`; once it has finished, the player's error text,
    // when there is one, shows in a snack bar while `context` is still shown.
    static QCoro::Task<> playAndOpen(QWidget *context, QCoro::Task<> play);

    // Brings the whole screen in step with the state objects, the language
    // and the colours, in place: pages, pushed sheets and the pager's place
    // stay.
    void sync();

    // Page 2 (lyrics), in 280 ms.
    void showLyricsPage();
    int horizontalPage() const { return m_hpage; }
    Pager *horizontalPager() const { return m_hpager; }
    Pager *verticalPager() const { return m_vpager; }
    bool showsNothingPlaying() const;
    bool coverOnly() const { return m_coverOnly; }
    void setCoverOnly(bool on);
    bool showVisualizer() const { return m_showVisualizer; }
    void setShowVisualizer(bool on);
    // The page of queue entry `index` when it is built.
    QWidget *queuePage(int index) const;
    // The beat visualizer of the current page while it is shown (the
    // visualizer is hidden, eco mode is on, the cover fills the page or the
    // page is not built: none).
    QWidget *visualizer() const;
    QString errorBannerText() const;
    bool errorBannerShown() const;

    // The two-finger close, fed by the window's touch points.
    void pointerDown();
    void pointerUp();
    void pointerCancel();
    void pointerMove(double dy);
    int pointerCount() const { return m_pointers; }
    double dragSum() const { return m_dragSum; }

    // Favourite toggle of the favourite row, with its snack bars.
    QCoro::Task<> _toggleFavorite(Track track);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEmptyPage();
    void buildMain();
    void buildNowPage();
    QWidget *buildLyricsPage();
    void buildOverlays();
    void restyle();
    void syncFavorites();
    void ensureVerticalController();
    QWidget *buildQueuePage(int index);
    QueuePage *pageWidget(int index) const;
    QueuePageLook look() const;
    void onVerticalPage(int index);
    void layoutOverlays();
    void closeByGesture();

    PlayerState *m_player = nullptr;
    QWidget *m_empty = nullptr;
    ClmButton *m_emptyBack = nullptr;
    PlainLabel *m_emptyText = nullptr;
    QWidget *m_main = nullptr;
    NetworkImage *m_backdrop = nullptr;
    QWidget *m_gradient = nullptr;
    QWidget *m_scrim = nullptr;
    Pager *m_hpager = nullptr;
    Pager *m_vpager = nullptr;
    QWidget *m_nowPage = nullptr;
    TopBar *m_nowTopBar = nullptr;
    TopBar *m_lyricsTopBar = nullptr;
    QWidget *m_carbon = nullptr;
    PlainLabel *m_carbonText = nullptr;
    QWidget *m_banner = nullptr;
    PlainLabel *m_bannerText = nullptr;
    QWidget *m_dots = nullptr;
    PlainLabel *m_lyricsHint = nullptr;

    QList<Track> m_pagerTracks;
    QList<qint64> m_pagerIds;
    bool m_vpagerReady = false;
    bool m_jump = false;
    int m_hpage = 1;
    bool m_showVisualizer = true;
    bool m_coverOnly = false;
    bool m_eco = false;
    QString m_backdropUrl;
    QList<QColor> m_gradientColors;
    int m_pointers = 0;
    double m_dragSum = 0;
    QPointer<QWindow> m_touchWindow;
    Timer m_firstFrame;
};
