#pragma once
#include "domain/models/track.h"
#include "platform/observable.h"
#include "state/favorite_need_sign_in.h"

#include <QSet>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;

// The ids of the signed-in account's favourite tracks: catalogue ids, and the
// NetEase ids of favourites added from NetEase results ("live" favourites,
// which the backend stores by their outside id).
class FavoriteState : public Observable {
    Q_OBJECT
public:
    explicit FavoriteState(ApiClient *api, QObject *parent = nullptr);
    ~FavoriteState() override;

    ApiClient *api() const { return m_api; }

    // Reloads both sets from the backend (empties them while signed out).
    // Never fails. Both sets are replaced together, and only when the whole
    // reply was read: a failed request or a malformed list keeps both sets
    // as they were (never a partial list). Notifies.
    QCoro::Task<> refresh();

    // The one answer every view gives (now-playing row, mini player, menus):
    // whether the favourite that toggleTrack would flip is set. A track that
    // toggles as a live favourite is looked up by its NetEase id (the same id
    // the toggle sends) among the live favourites; any other by its catalogue
    // id. So a toggle always turns the heart over.
    bool isFavorite(const Track &track) const;

    bool isFav(qint64 id) const { return m_ids.contains(id); }
    // For a NetEase track: whether its NetEase key is a live favourite; for
    // any other track: isFav(id). Views ask isFavorite instead.
    bool isNetFav(const Track &track) const;
    // The track's NetEase id; else, for a NetEase track with a negative id,
    // the complement of the id; else none.
    static std::optional<qint64> neteaseKeyFor(const Track &track);
    // Whether toggleTrack treats the track as a live favourite: a NetEase
    // track (any case) with a non-blank audio URL.
    static bool togglesLive(const Track &track);
    // The NetEase id a live toggle sends: the NetEase id; else the complement
    // of a negative id; else the external id read as a decimal integer. None
    // when that gives nothing or a value below 1.
    static std::optional<qint64> liveIdFor(const Track &track);

    // Toggles the track's favourite and returns the new state (true: now a
    // favourite). Fails with FavoriteNeedSignIn while signed out; backend
    // failures reach the caller before anything changes.
    QCoro::Task<bool> toggleTrack(Track track);
    QCoro::Task<bool> toggle(qint64 id);

    const QSet<qint64> &ids() const { return m_ids; }
    const QSet<qint64> &neteaseIds() const { return m_neteaseIds; }

private:
    QCoro::Task<bool> toggleLive(Track track);

    ApiClient *m_api;
    QSet<qint64> m_ids;
    QSet<qint64> m_neteaseIds;
    // Bumped by each refresh: a reply that a later refresh overtook is dropped.
    quint64 m_refreshGeneration = 0;
};
