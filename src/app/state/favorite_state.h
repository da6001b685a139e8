#pragma once
#include "platform/observable.h"

#include <QSet>
#include <qcoro/qcorotask.h>

class ApiClient;

// The ids of the account's favourite tracks.
class FavoriteState : public Observable {
    Q_OBJECT
public:
    explicit FavoriteState(ApiClient *api, QObject *parent = nullptr);
    ~FavoriteState() override;

    // Reloads the favourite ids from the backend: signed out, both sets are
    // emptied without a request. Never fails; notifies in every case.
    QCoro::Task<> refresh();
    bool isFavorite(qint64 id) const { return m_ids.contains(id); }
    bool isFav(qint64 id) const { return m_ids.contains(id); }
    const QSet<qint64> &ids() const { return m_ids; }
    const QSet<qint64> &neteaseIds() const { return m_neteaseIds; }

protected:
    ApiClient *m_api;
    QSet<qint64> m_ids;
    QSet<qint64> m_neteaseIds;
};
