/*
 * Routes each message to the handler that the opposite side installed for the channel, using one
 * hash table per side, indexed by the Side value.
 */
#include "messenger.h"

void Messenger::setHandler(Side side, const QString &channel, Handler handler)
{
    auto &handlers = m_handlers[int(side)];
    if (handler)
        handlers.insert(channel, std::move(handler));
    else
        handlers.remove(channel);
    // Emitted after the table has changed, so a directly connected slot that calls hasHandler sees
    // the new state.
    Q_EMIT handlerChanged(side, channel);
}

bool Messenger::hasHandler(Side side, const QString &channel) const { return m_handlers[int(side)].contains(channel); }

QCoro::Task<std::optional<QByteArray>> Messenger::send(Side from, QString channel, QByteArray message)
{
    const Side to = from == Side::App ? Side::Host : Side::App;
    auto it = m_handlers[int(to)].constFind(channel);
    if (it == m_handlers[int(to)].constEnd())
        co_return std::nullopt;
    Handler handler = it.value(); // the handler may be replaced while it runs
    co_return co_await handler(std::move(message));
}
