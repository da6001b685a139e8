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

    // Reloads the favourite ids from the backend (signed in only).
    QCoro::Task<> refresh();
    bool isFavorite(qint64 id) const { return m_ids.contains(id); }

protected:
    ApiClient *m_api;
    QSet<qint64> m_ids;
};
