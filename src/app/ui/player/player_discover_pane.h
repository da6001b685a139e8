#pragma once
#include "domain/models/track.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class DiscoverPaneTile;
class OfflineState;
class PlainLabel;
class PlayerState;
class ProgressRing;
class QScrollArea;
class QVBoxLayout;

// Page 0 of the player screen: tracks similar to the one playing and what is
// trending, each played or queued with a tap.
//
// Loads start when the pane is first shown with a track and whenever the
// player moves to another track while it is shown; a track change while it
// is hidden is loaded when it shows again. Each load is tagged with its
// track: a reply for a track the pane no longer loads for is dropped. A load
// that found nothing is repeated only when the pane is shown again after
// being hidden, never by a repaint or a notification of the player.
class PlayerDiscoverPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShown = 8;
    static constexpr int kSimilarLimit = 12;
    static constexpr int kTrendingLimit = 10;
    static constexpr int kQueueFollowers = 20;

    explicit PlayerDiscoverPane(QWidget *parent = nullptr);
    ~PlayerDiscoverPane() override;

    const QList<Track> &similar() const { return m_similar; }
    const QList<Track> &trending() const { return m_trending; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &message() const { return m_message; }
    std::optional<qint64> loadedTrackId() const { return m_loadedId; }

    // The tiles on show, in order.
    QList<DiscoverPaneTile *> similarTiles() const { return m_similarTiles; }
    QList<DiscoverPaneTile *> trendingTiles() const { return m_trendingTiles; }
    // The offline chip's text, empty while it is hidden.
    QString offlineChipText() const;

    // Loads both lists for track `trackId` when they are not loaded for it.
    QCoro::Task<> _load(qint64 trackId);
    // One entry of a list.
    DiscoverPaneTile *_tile(ApiClient *api, const Track &track);
    // Plays `track` followed by the similar tracks as a new queue, or, with
    // `enqueue`, puts it next in the current queue.
    QCoro::Task<> _play(Track track, bool enqueue = false);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void syncOffline();
    void startLoad(qint64 trackId);
    void syncBody();
    // Replaces the tiles of a section with those of `tracks` (the first
    // kShown); a section without tracks is hidden.
    void fillSection(QWidget *section, QVBoxLayout *tiles, QList<DiscoverPaneTile *> &shown, const QList<Track> &tracks);
    void restyle();
    std::optional<Track> current() const;

    PlayerState *m_player = nullptr;
    OfflineState *m_offline = nullptr;
    PlainLabel *m_nothing = nullptr;
    QWidget *m_content = nullptr;
    PlainLabel *m_heading = nullptr;
    QWidget *m_chip = nullptr;
    PlainLabel *m_chipText = nullptr;
    PlainLabel *m_because = nullptr;
    QWidget *m_spinnerBox = nullptr;
    ProgressRing *m_spinner = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_similarSection = nullptr;
    PlainLabel *m_similarHeading = nullptr;
    QVBoxLayout *m_similarList = nullptr;
    QWidget *m_trendingSection = nullptr;
    PlainLabel *m_trendingHeading = nullptr;
    QVBoxLayout *m_trendingList = nullptr;
    PlainLabel *m_messageLabel = nullptr;
    PlainLabel *m_hint = nullptr;
    QList<DiscoverPaneTile *> m_similarTiles;
    QList<DiscoverPaneTile *> m_trendingTiles;

    QList<Track> m_similar;
    QList<Track> m_trending;
    bool m_loading = true;
    std::optional<QString> m_message;
    std::optional<qint64> m_loadedId;
    // The track of the load under way, and the tag of the newest load.
    std::optional<qint64> m_loadingFor;
    quint64 m_generation = 0;
    bool m_hiddenAfterShow = false;
};
