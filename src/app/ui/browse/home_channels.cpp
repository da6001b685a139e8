/*
 * Loads the station list and holds its state for whoever listens to changed(). start() resets the
 * state, numbers the request and launches run(), which awaits fetchChannels() and stores either
 * the list or the exception, unless a newer start() has taken over.
 */
#include "ui/browse/home_channels.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"

QCoro::Task<QList<Channel>> fetchChannels(ApiClient *api)
{
    const JsonValue reply = co_await api->get(QStringLiteral("/api/channels"));
    if (!reply.isArray())
        throw TypeError(QStringLiteral("The station list is not a list"));
    QList<Channel> out;
    const JsonList list = reply.toArray();
    out.reserve(list.size());
    for (const JsonValue &item : list) {
        if (!item.isMap())
            throw TypeError(QStringLiteral("A station is not an object"));
        out.append(Channel::fromJson(item.toMap()));
    }
    co_return out;
}

HomeChannels::HomeChannels(QObject *parent) : QObject(parent) {}

const Channel *HomeChannels::first() const
{
    // The pointer leads into m_channels and goes stale with the next start(), which clears the
    // list.
    return m_status == Status::Ready && !m_channels.isEmpty() ? &m_channels.first() : nullptr;
}

void HomeChannels::start(ApiClient *api)
{
    // Counted before the client check, so even a start without a client outdates a reply under
    // way: request 1 returns, finds 2 and is dropped.
    ++m_generation;
    m_status = Status::Pending;
    m_channels.clear();
    m_error = nullptr;
    Q_EMIT changed();
    if (!api) {
        m_status = Status::Failed;
        m_error = std::make_exception_ptr(StateError(QStringLiteral("No backend client")));
        Q_EMIT changed();
        return;
    }
    fireAndForget(run(QPointer<HomeChannels>(this), QPointer<ApiClient>(api), m_generation));
}

// Static and with guarded pointers, because the object may be deleted during the wait; self is
// tested before it is used.
QCoro::Task<> HomeChannels::run(QPointer<HomeChannels> self, QPointer<ApiClient> api, int generation)
{
    QList<Channel> list;
    std::exception_ptr failure;
    try {
        list = co_await fetchChannels(api.data());
    } catch (...) {
        logSetAside(lcApi, "loading the station list");
        failure = std::current_exception();
    }
    // A retry replaced this request meanwhile: its reply is dropped.
    if (!self || generation != self->m_generation)
        co_return;
    if (failure) {
        self->m_status = Status::Failed;
        self->m_error = failure;
    } else {
        self->m_status = Status::Ready;
        self->m_channels = std::move(list);
    }
    Q_EMIT self->changed();
}
