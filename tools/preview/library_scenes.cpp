/*
 * Prepares the account's data on the backend and then shows the Library tab on the list a scene is
 * about. Except for the signed-out scene, enter signs in first, adds favourites or a playlist
 * where the scene needs them, and calls showLibrary last, so the data is in place before the tab
 * is opened. The helpers share the scoped ApiClient and await their requests one after another.
 * The shell and the screen are held in QPointer, since either can go away during a wait.
 */
#include "library_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "platform/log.h"
#include "ui/library/library_lists.h"
#include "ui/library/library_screen.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace LibraryScenes {
namespace {
using namespace PreviewSupport;

constexpr int kLibraryTab = 3;
constexpr int kFavorites = 6;

ApiClient::Query searchQuery(const QString &term) { return {{QStringLiteral("q"), term}}; }

// Keeps a few catalogue tracks as the account's favourites.
QCoro::Task<> addFavorites()
{
    const JsonList maps = co_await backendTrackMaps();
    ApiClient *api = scoped<ApiClient>();
    // Stops at six or at the end of a shorter catalogue; an empty one adds nothing and is no error
    // here.
    for (int i = 0; i < maps.size() && i < kFavorites; ++i) {
        const qint64 id = maps.at(i).toMap().value(QStringLiteral("id")).toInteger();
        QCoro::Task<JsonValue> adding = api->post(QStringLiteral("/api/favorites/") + QString::number(id));
        co_await std::move(adding);
    }
}

// Makes a playlist and fills it with the tracks a search finds. Scenes run
// side by side against one backend: a playlist made by another run is kept.
QCoro::Task<> makePlaylist()
{
    ApiClient *api = scoped<ApiClient>();
    const JsonList maps = co_await backendTrackMaps();
    // The search term is the first word of the first track's title, so "Paper Lanterns" searches
    // for "Paper" and should find at least that track.
    const QString term = maps.first().toMap().value(QStringLiteral("title")).toString().section(QLatin1Char(' '), 0, 0);
    QCoro::Task<JsonValue> searching =
        api->get(QStringLiteral("/api/discover/search"), searchQuery(term));
    const JsonValue found = co_await std::move(searching);
    JsonList ids;
    for (const JsonValue &t : found.toMap().value(QStringLiteral("tracks")).toArray())
        ids.append(t.toMap().value(QStringLiteral("id")).toInteger());
    if (ids.isEmpty())
        throw StateError(QStringLiteral("the search found no tracks"));
    QCoro::Task<JsonValue> listing = api->get(QStringLiteral("/api/playlists"), ApiClient::Query{{QStringLiteral("lite"), QStringLiteral("true")}});
    const JsonValue existing = co_await std::move(listing);
    // The playlist is recognised by its title alone. When one is found, nothing is created and its
    // tracks are left as they are, so repeated runs do not pile up copies.
    for (const JsonValue &p : existing.toArray()) {
        if (p.toMap().value(QStringLiteral("title")).toString() == QLatin1String("Road Trip"))
            co_return;
    }
    JsonMap body;
    body.insert(QStringLiteral("title"), QStringLiteral("Road Trip"));
    body.insert(QStringLiteral("is_public"), false);
    QCoro::Task<JsonValue> creating = api->post(QStringLiteral("/api/playlists"), JsonValue(body));
    const JsonValue made = co_await std::move(creating);
    // The tracks go in with a second request, because its path needs the id that the first reply
    // brings.
    const qint64 id = made.toMap().value(QStringLiteral("id")).toInteger();
    JsonMap tracks;
    tracks.insert(QStringLiteral("track_ids"), ids);
    QCoro::Task<JsonValue> filling = api->post(QStringLiteral("/api/playlists/") + QString::number(id) + QStringLiteral("/tracks"), JsonValue(tracks));
    co_await std::move(filling);
}

// Opens the Library tab on `tab` once its lists have come in.
QCoro::Task<> showLibrary(AppShell *shell, int tab)
{
    QCoro::Task<QPointer<LibraryScreen>> opening = openTabScreen<LibraryScreen>(shell, kLibraryTab, QStringLiteral("the Library tab shows no library"));
    QPointer<LibraryScreen> screen = co_await std::move(opening);
    {
        // A destroyed screen also ends the wait, so the check below can report that it went away
        // instead of the wait running to its limit.
        QCoro::Task<> check = require([screen]() { return !screen || !screen->isLoading(); }, 5000,
                                      QStringLiteral("the library did not load"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the library went away"));
    // The tab value is used directly as the tab bar's index, so the LibraryScreen tab constants
    // have to follow the order of the bar.
    screen->tabBar()->setCurrentIndex(tab);
    co_await later(kSettleMs);
}

} // namespace

QStringList names()
{
    return {QStringLiteral("library-favorites"), QStringLiteral("library-playlists"), QStringLiteral("library-albums"),
            QStringLiteral("library-signed-out")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    QPointer<AppShell> guard(shell);
    // Handled before signInQuietly is reached, as this scene must not sign in.
    if (scene == QLatin1String("library-signed-out")) {
        co_await showLibrary(shell, LibraryScreen::FavoritesTab);
        co_return;
    }
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    if (scene == QLatin1String("library-favorites")) {
        QCoro::Task<> adding = addFavorites();
        co_await std::move(adding);
    } else if (scene == QLatin1String("library-playlists")) {
        try {
            QCoro::Task<> making = makePlaylist();
            co_await std::move(making);
        } catch (...) {
            // An older backend keeps no playlists of its own: show what it lists.
            logSetAside(lcUi(), "making the preview's playlist");
        }
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Favourites is the fallback for names that are neither playlists nor albums.
    const int tab = scene == QLatin1String("library-playlists") ? LibraryScreen::PlaylistsTab
                    : scene == QLatin1String("library-albums")  ? LibraryScreen::AlbumsTab
                                                                : LibraryScreen::FavoritesTab;
    co_await showLibrary(guard, tab);
}

} // namespace LibraryScenes
