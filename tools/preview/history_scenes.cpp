/*
 * Fills the play history of the signed-in account by playing up to three tracks, then opens the
 * history page on it. The plays come before the page is created, so there is something to list
 * when it first loads. The page is ready when it has at least one section.
 */
#include "history_scenes.h"

#include "preview_support.h"

#include "platform/fire_and_forget.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/library/history_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace HistoryScenes {
namespace {
using namespace PreviewSupport;

QCoro::Task<> history(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    // Three plays, one track after another (each load is recorded).
    const JsonList maps = co_await backendTrackMaps();
    const QList<Track> tracks = playableTracksFromMaps(maps);
    PlayerState *player = scoped<PlayerState>();
    // Both limits apply: with two playable tracks there are two plays, and with none the loop is
    // skipped.
    for (int i = 0; i < 3 && i < tracks.size(); ++i) {
        // Each track is a queue of its own and is awaited before the next, so one load is finished
        // before another replaces it.
        QCoro::Task<> playing = player->playQueue({tracks.at(i)}, QStringLiteral("Preview"));
        co_await std::move(playing);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<HistoryScreen> screen(new HistoryScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        // A closed page also ends the wait; the test after the last pause then reports it.
        QCoro::Task<> check = require([screen]() { return !screen || !screen->sections().isEmpty(); }, 5000,
                                      QStringLiteral("the history page shows no plays"));
        co_await std::move(check);
    }
    // The account's history comes in after the first frame.
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the history page closed"));
}
} // namespace

QStringList names() { return QStringList{QStringLiteral("history")}; }

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("history"))
        co_await history(shell);
    else
        throw StateError(QStringLiteral("no history scene ") + scene);
}

} // namespace HistoryScenes
