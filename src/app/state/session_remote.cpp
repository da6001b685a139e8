/*
 * Sends skip and play/pause either to the local player or, when the session names another leader,
 * through the session as a remote command.
 */
#include "state/session_remote.h"

#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "state/session_state.h"

#include <QPointer>

namespace {
bool leads(const SessionState *session) { return !session || session->isLeader; }
} // namespace

QCoro::Task<> sessionSkip(PlayerState *player, SessionState *session)
{
    if (leads(session)) {
        if (player)
            co_await player->skip();
        co_return;
    }
    co_await session->remote(QStringLiteral("skip"));
}

QCoro::Task<> sessionToggle(PlayerState *player, SessionState *session)
{
    if (leads(session)) {
        if (!player)
            co_return;
        // The toggle suspends, and the session may be destroyed meanwhile; a null session also
        // fails this check and publishes nothing.
        QPointer<SessionState> guard(session);
        co_await player->toggle();
        if (guard)
            fireAndForget(guard->publish());
        co_return;
    }
    const bool intent = player && player->wantPlaying();
    co_await session->remote(intent ? QStringLiteral("pause") : QStringLiteral("play"));
}
