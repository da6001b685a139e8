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
    // Never fails: a failed request keeps what the sets held. Notifies.
    QCoro::Task<> refresh();

    bool isFav(qint64 id) const { return m_ids.contains(id); }
    // For a NetEase track: whether its NetEase key is a live favourite; for
    // any other track: isFav(id).
    bool isNetFav(const Track &track) const;
    // The track's NetEase id; else, for a NetEase track with a negative id,
    // the complement of the id; else none.
    static std::optional<qint64> neteaseKeyFor(const Track &track);

    // Toggles the track's favourite and returns the new state (true: now a
    // favourite). Fails with FavoriteNeedSignIn while signed out; backend
    // failures reach the caller before anything changes.
    QCoro::Task<bool> toggleTrack(Track track);
    QCoro::Task<bool> toggle(qint64 id);

    const QSet<qint64> &ids() const { return m_ids; }
    const QSet<qint64> &neteaseIds() const { return m_neteaseIds; }

protected:
    QCoro::Task<bool> _toggleNetEase(Track track);

    ApiClient *m_api;
    QSet<qint64> m_ids;
    QSet<qint64> m_neteaseIds;
};
