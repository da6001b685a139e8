/*
 * Opens the community playlists page for the signed-in demo account, sorted by popularity or by
 * the featured order. Both scenes run the same coroutine and differ only in the sort key. It makes
 * sure that the second hot playlist is liked before the page is created, so the page's own request
 * already sees the like. After that it waits for the list, switches the order if needed and leaves
 * time for the covers.
 */
#include "community_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/navigator.h"
#include "ui/library/community_playlists_screen.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace CommunityScenes {
namespace {
using namespace PreviewSupport;

// Signed in as the demo account, which likes the second playlist of the hot
// list; the page is opened on `sort`.
QCoro::Task<> community(AppShell *shell, QString sort)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    ApiClient *api = scoped<ApiClient>();
    QCoro::Task<JsonValue> asking = api->get(QStringLiteral("/api/playlists/explore"), ApiClient::Query{{QStringLiteral("sort"), QStringLiteral("hot")}});
    const JsonValue hot = co_await std::move(asking);
    const JsonList items = hot.toMap().value(QStringLiteral("items")).toArray();
    // The second item is read below by index, so a shorter list has to stop here.
    if (items.size() < 2)
        throw StateError(QStringLiteral("the backend shares fewer than two playlists"));
    const qint64 id = CommunityPlaylistsScreen::num(items.at(1).toMap().value(QStringLiteral("id")));
    // The like is sent only if the account does not have it yet, so entering the scene again
    // leaves the playlist liked without another request.
    if (!items.at(1).toMap().value(QStringLiteral("liked_by_me")).isTrue()) {
        QCoro::Task<JsonValue> liking = api->post(QStringLiteral("/api/playlists/") + QString::number(id) + QStringLiteral("/like"));
        co_await std::move(liking);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // The navigator may delete the page once it has been pushed. The QPointer then turns null,
    // which ends the waits below and leads to the StateError.
    QPointer<CommunityPlaylistsScreen> screen(new CommunityPlaylistsScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        QCoro::Task<> check = require([screen]() { return !screen || screen->body() == CommunityPlaylistsScreen::Body::List; }, 5000,
                                      QStringLiteral("the community page shows no playlists"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the community page closed"));
    // The page opens on an order of its own. It is switched only when that is not the wanted one,
    // which saves a second load.
    if (sort != screen->sortKey()) {
        screen->switchSort(sort);
        QCoro::Task<> check = require([screen]() { return !screen || screen->body() == CommunityPlaylistsScreen::Body::List; }, 5000,
                                      QStringLiteral("the community page shows no playlists"));
        co_await std::move(check);
    }
    // The covers come in through the image cache.
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the community page closed"));
}
} // namespace

QStringList names() { return QStringList{QStringLiteral("community"), QStringLiteral("community-featured")}; }

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("community"))
        co_await community(shell, QStringLiteral("hot"));
    else if (scene == QLatin1String("community-featured"))
        co_await community(shell, QStringLiteral("featured"));
    else
        throw StateError(QStringLiteral("no community scene ") + scene);
}

} // namespace CommunityScenes
