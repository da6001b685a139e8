#pragma once
#include "domain/models/album.h"
#include "domain/models/track.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <optional>

class AlbumHeader;
class BusyButton;

// One album: its cover, title, owner and tracks. The user plays it from the
// start or from a track, queues it or caches it for offline listening, and
// does the same with a selection of its tracks. Its texts are fixed English
// texts in every UI language.
class AlbumDetailScreen : public CatalogPage {
    Q_OBJECT
public:
    // Room below the last track row.
    static constexpr int kTailRoom = 100;

    explicit AlbumDetailScreen(qint64 albumId, std::optional<QString> title = std::nullopt, QWidget *parent = nullptr);
    ~AlbumDetailScreen() override;

    // "m:ss" for a duration in seconds (65 gives "1:05", 3600 "60:00");
    // empty below one second.
    static QString durationText(qint64 seconds);

    qint64 albumId() const { return m_albumId; }
    const std::optional<Album> &album() const { return m_album; }
    // The playable tracks, in the order of the reply.
    const QList<Track> &tracks() const { return m_tracks; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool isSelecting() const { return m_selecting; }
    const QSet<qint64> &selectedIds() const { return m_selectedIds; }
    // The album's title once loaded, else the caller's, else "Album".
    QString pageTitle() const;
    // The selected tracks while selecting (list order, repeats kept), else all.
    QList<Track> workingList() const;

    AlbumHeader *albumHeader() const { return m_header; }
    BusyButton *selectButton() const { return m_selectButton; }

    // Selection mode on or off; leaving it empties the selection.
    void setSelecting(bool on);
    void toggleSelected(qint64 id);

    // The header's buttons: play (or queue) the working list, and cache it
    // one track after another.
    QCoro::Task<> playSelected(bool enqueue = false);
    QCoro::Task<> cacheSelected();
    // A tap on track `index`: toggles it while selecting, else plays every
    // track from there.
    void tapTrack(int index);

private:
    static QCoro::Task<> load(QPointer<AlbumDetailScreen> self);
    static QCoro::Task<> cacheTracks(QPointer<AlbumDetailScreen> self, QList<Track> tracks);
    void showLoaded();
    void fillRows();
    void syncSelection();
    void onRow(int row, bool longPress);

    qint64 m_albumId;
    std::optional<QString> m_givenTitle;
    std::optional<Album> m_album;
    QList<Track> m_tracks;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    bool m_selecting = false;
    QSet<qint64> m_selectedIds;
    BusyButton *m_selectButton;
    AlbumHeader *m_header;
};
