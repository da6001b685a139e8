#pragma once
#include "domain/models/channel.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>

#include <qcoro/qcorotask.h>

class ApiClient;

// The station list Home shows: GET /api/channels, every element read as a
// Channel in the reply's order. A reply that is not a list, an element that
// is not an object or lacks a required key fails the whole request.
QCoro::Task<QList<Channel>> fetchChannels(ApiClient *api);

// The one station request that Home's hero, station section and rail all
// follow. It is started once; only a retry replaces it, and a reply to a
// replaced request is dropped.
class HomeChannels : public QObject {
    Q_OBJECT
public:
    enum class Status { Pending, Failed, Ready };

    explicit HomeChannels(QObject *parent = nullptr);

    // Starts a new request (replacing any earlier one). Without a client the
    // request fails at once.
    void start(ApiClient *api);

    Status status() const { return m_status; }
    const QList<Channel> &channels() const { return m_channels; }
    std::exception_ptr error() const { return m_error; }
    // The first station when the list is there and not empty.
    const Channel *first() const;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> run(QPointer<HomeChannels> self, QPointer<ApiClient> api, int generation);

    Status m_status = Status::Pending;
    QList<Channel> m_channels;
    std::exception_ptr m_error;
    int m_generation = 0;
};
