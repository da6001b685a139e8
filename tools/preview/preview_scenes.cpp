/*
 * Takes the running app from its first screens to one named scene. enter() finds the shell in the
 * window, lets the first screens load, and hands over either to a coroutine here or to the scene
 * group whose names() holds the name. The scenes work through the widgets a user would touch: they
 * fill fields, click buttons and emit list signals, then poll with a time limit until the result
 * shows. Failures are thrown as StateError and reach the caller of enter(). As the shell and its
 * pages can go away at any co_await, they are mostly held by QPointer and tested after a wait.
 */
#include "preview_scenes.h"

#include "host_scenes.h"
#include "local_scenes.h"
#include "community_scenes.h"
#include "for_you_scenes.h"
#include "library_scenes.h"
#include "mood_scenes.h"
#include "offline_scenes.h"
#include "listening_scenes.h"
#include "player_scenes.h"
#include "devices_scenes.h"
#include "wave_scenes.h"
#include "profile_scenes.h"
#include "social_scenes.h"
#include "assistant_scenes.h"
#include "tools_scenes.h"
#include "history_scenes.h"
#include "preview_support.h"

#include "bridge/macos_bridge.h"
#include "domain/api/api_client.h"
#include "domain/models/track.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/scheduler.h"
#include "state/player_state.h"
#include "ui/account/auth_gate.h"
#include "ui/account/country_sheet.h"
#include "ui/account/forgot_sheet.h"
#include "ui/profile/profile_settings.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/artist_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/virtual_list.h"
#include "ui/kit/navigator.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/profile/desktop_playback_screen.h"
#include "ui/profile/watch_remote_screen.h"
#include "state/auth_state.h"
#include "state/session_state.h"
#include "ui/shell/app_shell.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>

#include <functional>

namespace PreviewScenes {
namespace {
using namespace PreviewSupport;

// Looks the field up by object name anywhere below `root`. A missing field throws, so a renamed
// one ends the scene instead of leaving a half-filled form in the shot.
void setField(QWidget *root, const char *name, const QString &text)
{
    if (auto *edit = root->findChild<QLineEdit *>(QString::fromLatin1(name)))
        edit->setText(text);
    else
        throw StateError(QStringLiteral("the form has no field %1").arg(QString::fromLatin1(name)));
}

// Opens the page of the Profile tab's tile `name`, once it shows.
QCoro::Task<> openTile(AppShell *shell, QString name)
{
    QPointer<AppShell> guard(shell);
    // Looked up at each call, not once: the tab's content may still be changing while the wait
    // below polls. Gives null when the shell, its current screen or the tile is not there.
    auto tile = [guard, name]() -> ProfileTile * {
        QWidget *screen = guard ? guard->currentScreen() : nullptr;
        return screen ? screen->findChild<ProfileTile *>(name) : nullptr;
    };
    {
        // The shell's going away also satisfies the condition, which ends the wait at once; the
        // check after it turns that case into an error of its own.
        QCoro::Task<> check = require([guard, tile]() { return !guard || tile(); }, 3000,
                                      QStringLiteral("the Profile tab shows no tile %1").arg(name));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    tile()->click();
}

// Presses a button by its object name through click(), so the button's own handlers run as for a
// user. Qt's click() does nothing on a disabled button, and no error is raised for that.
void click(QWidget *root, const QString &name)
{
    auto *button = root->findChild<QAbstractButton *>(name);
    if (!button)
        throw StateError(QStringLiteral("there is no button %1").arg(name));
    button->click();
}

// The Profile tab's sign-in form, once its sign-up options are in.
QCoro::Task<AuthGate *> openGate(AppShell *shell)
{
    co_await openTab(shell, AppShell::kProfileTab);
    QPointer<AppShell> guard(shell);
    auto gate = [guard]() -> AuthGate * {
        QWidget *screen = guard ? guard->currentScreen() : nullptr;
        return screen ? screen->findChild<AuthGate *>() : nullptr;
    };
    {
        // A form that is there but has not settled its options does not pass. Nor does a lost
        // shell: gate() is then null, and the wait goes on to its time limit.
        QCoro::Task<> check = require([gate]() { return gate() && gate()->metaSettled(); }, 5000,
                     QStringLiteral("the Profile tab shows no sign-in form (signed in? use a fresh home)"));
        co_await std::move(check);
    }
    co_return gate();
}

// Fills the first sign-up step with sample data and, when `stepTwo` is set, goes on to the second
// and picks some genres. It may return early after the first step, so callers that need the second
// must pass true.
QCoro::Task<> fillSignUp(AuthGate *gate, bool stepTwo)
{
    QPointer<AuthGate> guard(gate);
    gate->setMode(true);
    setField(gate, "fullName", QStringLiteral("Ana Lima"));
    setField(gate, "signupEmail", QStringLiteral("ana.lima@example.com"));
    setField(gate, "password", QStringLiteral("Sunny-days-42"));
    setField(gate, "confirmPassword", QStringLiteral("Sunny-days-42"));
    // The e-mail check answers after its delay.
    {
        // waitFor() is used here and its answer dropped: a note that does not come within 3
        // seconds is no failure, and the scene goes on with the form as it is.
        QCoro::Task<bool> checked = waitFor([guard]() { return !guard || !guard->emailNote().isEmpty(); }, 3000);
        co_await std::move(checked);
    }
    co_await later(AuthGate::kEmailCheckDelayMs);
    if (!guard)
        throw StateError(QStringLiteral("the sign-in form went away"));
    // `signup1` ends here, with the first step filled in and next() not yet pressed.
    if (!stepTwo)
        co_return;
    gate->next();
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->step() == 1; }, 2000,
                     QStringLiteral("the sign-up form did not go to its second step: %1").arg(gate->error()));
        co_await std::move(check);
    }
    // step() is already 1 at this point, but the fade between the steps may still be running; the
    // pause lets it end before the chips are clicked.
    co_await later(AuthGate::kStepFadeMs);
    if (!guard)
        throw StateError(QStringLiteral("the sign-in form went away"));
    // The slugs are the chips' object names. A chip the form does not show is passed over, so a
    // backend with other genres still gives a usable scene.
    for (const char *slug : {"genre:pop", "genre:jazz", "genre:lofi", "genre:electronic"})
        if (auto *chip = gate->findChild<QAbstractButton *>(QString::fromLatin1(slug)))
            chip->click();
}

// Covers the scenes that need the sign-in form: `gate` and `reset` fill the log-in fields, the
// others the sign-up form. openGate() comes first for each of them and throws if no form shows, as
// when an account is signed in.
QCoro::Task<> accountScene(AppShell *shell, QString scene)
{
    AuthGate *gate = co_await openGate(shell);
    QPointer<AuthGate> guard(gate);
    if (scene == QLatin1String("gate")) {
        setField(gate, "loginId", QStringLiteral("demo@calimora.test"));
        setField(gate, "password", QStringLiteral("demo-password-1"));
    } else if (scene == QLatin1String("reset")) {
        setField(gate, "loginId", QStringLiteral("demo@calimora.test"));
        click(gate, QStringLiteral("forgotLink"));
        {
            QCoro::Task<> check = require([guard]() { return !guard || guard->forgotSheet(); }, 3000,
                         QStringLiteral("the reset sheet did not open"));
            co_await std::move(check);
        }
    } else {
        // Only `signup1` stays on the first step: for `signup2` and `country` the comparison is
        // true and the form goes on to the second, where the country tile is clicked.
        co_await fillSignUp(gate, scene != QLatin1String("signup1"));
        if (scene == QLatin1String("country") && guard) {
            click(gate, QStringLiteral("countryTile"));
            {
                QCoro::Task<> check = require([guard]() { return !guard || guard->countrySheet(); }, 3000,
                             QStringLiteral("the country sheet did not open"));
                co_await std::move(check);
            }
        }
    }
    if (!guard)
        throw StateError(QStringLiteral("the sign-in form went away"));
}

// Plays the backend's tracks from the Home tab as its lists do: the player
// screen opens over the shell and the load fails (the engine fails them all).
QCoro::Task<> nowPlayingError(AppShell *shell)
{
    // Relies on the program having set up an engine that refuses each source, which it does when
    // failsLoads() is true for the scene. With an engine that plays, error() would stay empty and
    // the wait below would run out.
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    co_await openTab(shell, 0);
    QCoro::Task<> playing = playTrackMaps(shell->currentScreen(), maps, QStringLiteral("Fresh tracks"));
    co_await std::move(playing);
    QPointer<PlayerState> guard(player);
    {
        QCoro::Task<> check = require([guard]() { return guard && guard->error(); }, 5000,
                     QStringLiteral("the player shows no error"));
        co_await std::move(check);
    }
    // The search starts at the window, not at the current tab, because the player screen lies over
    // the shell.
    if (!shell->window()->findChild<PlayerScreen *>())
        throw StateError(QStringLiteral("the player screen did not open"));
}

// The queue editor over the shell, as the mini player opens it, with the
// backend's tracks queued.
QCoro::Task<> queueEditor(AppShell *shell)
{
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    // The queue is filled before the editor is pushed, so the editor has rows to show when it
    // opens.
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Fresh tracks"));
    co_await std::move(playing);
    // The push is not awaited; the wait below looks for the page itself, so the scene does not
    // depend on when the push's task ends.
    fireAndForget(shell->navigator()->push(new QueueScreen()));
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<QueueScreen *>(); }, 3000,
                     QStringLiteral("the queue editor did not open"));
        co_await std::move(check);
    }
}
// The desktop playback settings, opened from the Profile tab's entry.
QCoro::Task<> desktopPlayback(AppShell *shell)
{
    // Its tile is in the signed-in list.
    co_await openGate(shell);
    QCoro::Task<> signingIn = signInQuietly();
    co_await std::move(signingIn);
    // The tab is opened again after signing in, since the form found by openGate() belongs to the
    // signed-out state. openTile() then allows up to 3 seconds for the signed-in list to show the
    // tile.
    co_await openTab(shell, AppShell::kProfileTab);
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTile(shell, QStringLiteral("desktopPlaybackEntry"));
        co_await std::move(opening);
    }
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<DesktopPlaybackScreen *>(); }, 3000,
                     QStringLiteral("the desktop playback page did not open"));
        co_await std::move(check);
    }
}

// The watch remote, opened from the Profile tab while the backend's tracks
// play and this device leads the development backend's live session.
QCoro::Task<> watchRemote(AppShell *shell)
{
    // Once the account has settled (signed out: the form shows), the token
    // alone is put in: a full sign-in would load the account's own palette
    // in place of the shot's.
    co_await openGate(shell);
    QCoro::Task<> signingIn = signInQuietly();
    co_await std::move(signingIn);
    const JsonList maps = co_await backendTrackMaps();
    QCoro::Task<> playing = scoped<PlayerState>()->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    co_await openTab(shell, AppShell::kProfileTab);
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTile(shell, QStringLiteral("watchRemoteEntry"));
        co_await std::move(opening);
    }
    // The session is held by QPointer because the condition below reads it again and again while
    // the coroutine is suspended.
    QPointer<SessionState> session(scoped<SessionState>());
    {
        // Three things have to hold at once: the page is open, the session is connected and this
        // device leads it. Stopping at the open page could give a shot of a remote that is still
        // connecting.
        QCoro::Task<> check = require([guard, session]() {
            return !guard || (guard->window()->findChild<WatchRemoteScreen *>() && session && session->connected() && session->isLeader);
        }, 5000, QStringLiteral("the watch remote did not open with a connected session"));
        co_await std::move(check);
    }
}

// The page on top of the shell's navigator, when it is a T.
template<typename T>
T *topPage(const QPointer<AppShell> &shell)
{
    // qobject_cast gives null for a page of another type, so null means either "no shell" or
    // "something else is on top". T has to be a QObject class with Q_OBJECT for the cast to work.
    return shell ? qobject_cast<T *>(shell->navigator()->currentPage()) : nullptr;
}

// Waits until the catalogue page on top is a T that has loaded its rows.
template<typename T>
QCoro::Task<T *> loadedPage(QPointer<AppShell> shell, QString what)
{
    {
        // A page counts as loaded when it is idle, shows its list and has at least one row. A
        // search without hits therefore never passes and ends with the time-out message, for
        // example "the search page did not load".
        QCoro::Task<> check = require([shell]() {
            T *page = topPage<T>(shell);
            return !shell || (page && !page->isBusy() && page->body() == CatalogPage::Body::List && page->rows()->rowCount() > 0);
        }, 8000, QStringLiteral("the %1 did not load").arg(what));
        co_await std::move(check);
    }
    if (!shell)
        throw StateError(QStringLiteral("the shell went away"));
    // The page is looked up once more instead of being carried out of the lambda, so the pointer
    // is the page on top now. It is a plain pointer: callers that wait again should not rely on it
    // afterwards.
    co_return topPage<T>(shell);
}

// Waits until the player is on top and playing what `what` started, and says
// what plays ("playing <title> <where> <queue name>").
QCoro::Task<> untilPlaying(QPointer<AppShell> guard, QString what, QString where)
{
    // `what` goes into the error message and `where` into the printed line. The player screen must
    // be the top page, so playback that starts without opening it does not pass.
    QPointer<PlayerState> player(scoped<PlayerState>());
    {
        QCoro::Task<> check = require([guard, player]() {
            return !guard || (topPage<PlayerScreen>(guard) && player && player->nowPlaying() && player->wantPlaying());
        }, 8000, QStringLiteral("the %1 did not start playing").arg(what));
        co_await std::move(check);
    }
    if (!guard || !player || !player->nowPlaying())
        throw StateError(QStringLiteral("the shell went away"));
    // With the title "Dawn", where "from" and the queue name "Harbour" this logs:
    // calimora-preview: playing "Dawn" from "Harbour".
    qInfo("calimora-preview: playing \"%s\" %s \"%s\"", qPrintable(player->nowPlaying()->track.title), qPrintable(where),
          qPrintable(player->nowPlaying()->channel.name));
}

// Types `query` into the Discover tab's search field and searches.
QCoro::Task<SearchScreen *> searchFor(AppShell *shell, QString query)
{
    co_await openTab(shell, 1);
    auto *field = shell->currentScreen()->findChild<QLineEdit *>();
    if (!field)
        throw StateError(QStringLiteral("the Discover tab has no search field"));
    field->setText(query);
    // Setting the text does not search by itself; emitting returnPressed runs the handlers that
    // the Enter key would.
    Q_EMIT field->returnPressed();
    QCoro::Task<SearchScreen *> loading = loadedPage<SearchScreen>(QPointer<AppShell>(shell), QStringLiteral("search page"));
    // From here the search page lies on top of the shell; the pause after it gives the rows'
    // pictures and layout time before a scene clicks on or the shot is taken.
    SearchScreen *page = co_await std::move(loading);
    co_await later(kSettleMs);
    co_return page;
}

// The first row of `kind` on a catalogue page.
int firstRow(CatalogPage *page, CatalogRow::Kind kind)
{
    // Counts rows of all kinds, so the result can be passed to the list's signals as it is: with
    // Song, Song, Album the first Album is row 2. It throws rather than giving -1, so callers can
    // use the result unchecked.
    for (int i = 0; i < page->rows()->rowCount(); ++i)
        if (page->rows()->at(i).kind == kind)
            return i;
    throw StateError(QStringLiteral("the page shows no row of the kind wanted"));
}

// `artist` is reached through the player, the other four through a search, after which one row of
// the result is opened. `play` has an effect in `album` alone.
QCoro::Task<> browseScene(AppShell *shell, QString scene, bool play)
{
    QPointer<AppShell> guard(shell);
    if (scene == QLatin1String("artist")) {
        // The artist link of the full-screen player.
        PlayerState *player = scoped<PlayerState>();
        const JsonList maps = co_await backendTrackMaps();
        const QList<Track> tracks = playableTracksFromMaps(maps);
        QCoro::Task<> playing = player->playQueue(tracks, QStringLiteral("Preview"));
        co_await std::move(playing);
        if (!guard)
            throw StateError(QStringLiteral("the shell went away"));
        QPointer<PlayerScreen> screen(PlayerScreen::open(shell->navigator()));
        co_await later(kSettleMs);
        if (!screen)
            throw StateError(QStringLiteral("the player closed"));
        if (!PlayerScreen::hooks().openArtist)
            throw StateError(QStringLiteral("the player has no artist link"));
        // The hook is handed the first track that was queued, and loadedPage() then waits for the
        // artist page to take the player's place on top.
        PlayerScreen::hooks().openArtist(screen, tracks.first());
        QCoro::Task<ArtistDetailScreen *> loading = loadedPage<ArtistDetailScreen>(guard, QStringLiteral("artist page"));
        co_await std::move(loading);
        co_return;
    }
    const bool netease = scene == QLatin1String("netease");
    // `netease` searches for an artist name of its own; `search`, `album` and `artist-history`
    // share the query "Lumen". The backend must answer with a row of the wanted kind, or
    // firstRow() ends the scene.
    QCoro::Task<SearchScreen *> searching = searchFor(shell, netease ? QStringLiteral("陈默川") : QStringLiteral("Lumen"));
    SearchScreen *search = co_await std::move(searching);
    if (scene == QLatin1String("search"))
        co_return;
    if (scene == QLatin1String("album")) {
        // Emitting the list's signal takes the same path as a user's activation of that row,
        // without the row having to be scrolled into view.
        Q_EMIT search->list()->activated(firstRow(search, CatalogRow::Kind::Album));
        QCoro::Task<AlbumDetailScreen *> loading = loadedPage<AlbumDetailScreen>(guard, QStringLiteral("album page"));
        AlbumDetailScreen *album = co_await std::move(loading);
        if (play) {
            // Play all: the player opens over the album and plays it.
            co_await later(kSettleMs);
            if (!guard)
                throw StateError(QStringLiteral("the shell went away"));
            // The button is pressed only after the album's rows have loaded, so there is something
            // to play. untilPlaying() then waits for the player to come up over the album page.
            click(album, QStringLiteral("albumPlayButton"));
            QCoro::Task<> playing = untilPlaying(guard, QStringLiteral("album"), QStringLiteral("from"));
            co_await std::move(playing);
        }
    } else if (scene == QLatin1String("artist-history")) {
        Q_EMIT search->list()->activated(firstRow(search, CatalogRow::Kind::Artist));
        QCoro::Task<ArtistHistoryScreen *> loading = loadedPage<ArtistHistoryScreen>(guard, QStringLiteral("artist history page"));
        co_await std::move(loading);
    } else if (netease) {
        // Here the link inside the song row is pressed, not the row itself; the painter's Link
        // value tells the list's handler which part was hit.
        Q_EMIT search->list()->buttonClicked(firstRow(search, CatalogRow::Kind::Song), CatalogRowPainter::Link);
        QCoro::Task<NetEaseArtistScreen *> loading = loadedPage<NetEaseArtistScreen>(guard, QStringLiteral("NetEase artist page"));
        co_await std::move(loading);
    }
}

// Must name the same scenes as browseScene() handles. One left out here would fall through enter()
// to accountScene().
bool isBrowseScene(const QString &scene)
{
    return scene == QLatin1String("search") || scene == QLatin1String("album") || scene == QLatin1String("artist")
        || scene == QLatin1String("artist-history") || scene == QLatin1String("netease");
}
} // namespace

// `shell` must stay first, because the program takes names().first() as its default scene. A name
// added here also needs a branch in enter(): without one it would reach accountScene() and be
// treated as a sign-up scene. Names must differ between groups as well, since enter() takes the
// first group that holds the name.
QStringList names()
{
    return QStringList{QStringLiteral("shell"),   QStringLiteral("gate"),  QStringLiteral("signup1"),
                       QStringLiteral("signup2"), QStringLiteral("country"), QStringLiteral("reset"),
                       QStringLiteral("nowplaying-error"), QStringLiteral("queue"), QStringLiteral("search"),
                       QStringLiteral("album"), QStringLiteral("artist"), QStringLiteral("artist-history"),
                       QStringLiteral("netease"), QStringLiteral("home"), QStringLiteral("discover"),
                       QStringLiteral("desktop-playback"), QStringLiteral("watch-remote")}
        + HostScenes::names() + LocalScenes::names() + ToolsScenes::names() + PlayerScenes::names() + ListeningScenes::names()
        + LibraryScenes::names() + HistoryScenes::names() + OfflineScenes::names() + MoodScenes::names()
        + ForYouScenes::names() + CommunityScenes::names() + DevicesScenes::names()
        + WaveScenes::names() + ProfileScenes::names() + SocialScenes::names() + AssistantScenes::names();
}

// Asked before the app starts, because the engine factory has to be set before the player makes
// its engine; by the time enter() runs it would be too late.
bool failsLoads(const QString &scene) { return scene == QLatin1String("nowplaying-error"); }

// Call this after the app's start-up has built the shell in `window`. `tab` counts for `shell`
// alone, while `play` is read for `shell`, `home` and `album`; other scenes ignore both.
QCoro::Task<> enter(QMainWindow *window, QString scene, int tab, bool play)
{
    if (!names().contains(scene))
        throw StateError(QStringLiteral("unknown scene \"%1\" (one of %2)").arg(scene, names().join(QStringLiteral(", "))));
    QPointer<AppShell> shell(window->findChild<AppShell *>());
    if (!shell)
        throw StateError(QStringLiteral("the app root shows no shell"));
    co_await later(kSettleMs); // the first screens load their data
    if (!shell)
        throw StateError(QStringLiteral("the shell went away"));

    if (scene == QLatin1String("shell")) {
        // The default of -1 leaves the tab that start-up chose; 0 and up open a tab. `play` is
        // independent of it, so both can be given together.
        if (tab >= 0)
            co_await openTab(shell, tab);
        if (play) {
            const JsonList maps = co_await backendTrackMaps();
            QCoro::Task<> playing = scoped<PlayerState>()->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
            co_await std::move(playing);
        }
    } else if (scene == QLatin1String("nowplaying-error")) {
        co_await nowPlayingError(shell);
    } else if (scene == QLatin1String("queue")) {
        co_await queueEditor(shell);
    } else if (scene == QLatin1String("desktop-playback")) {
        co_await desktopPlayback(shell);
    } else if (scene == QLatin1String("watch-remote")) {
        co_await watchRemote(shell);
    } else if (PlayerScenes::names().contains(scene)) {
        // Group scenes get the shell and the name only. Each group's own enter() picks the scene
        // and leaves its widgets open for the shot.
        co_await PlayerScenes::enter(shell, scene);
    } else if (ListeningScenes::names().contains(scene)) {
        co_await ListeningScenes::enter(shell, scene);
    } else if (LibraryScenes::names().contains(scene)) {
        co_await LibraryScenes::enter(shell, scene);
    } else if (HistoryScenes::names().contains(scene)) {
        co_await HistoryScenes::enter(shell, scene);
    } else if (OfflineScenes::names().contains(scene)) {
        co_await OfflineScenes::enter(shell, scene);
    } else if (MoodScenes::names().contains(scene)) {
        co_await MoodScenes::enter(shell, scene);
    } else if (ForYouScenes::names().contains(scene)) {
        co_await ForYouScenes::enter(shell, scene);
    } else if (SocialScenes::names().contains(scene)) {
        co_await SocialScenes::enter(shell, scene);
    } else if (AssistantScenes::names().contains(scene)) {
        co_await AssistantScenes::enter(shell, scene);
    } else if (ProfileScenes::names().contains(scene)) {
        co_await ProfileScenes::enter(shell, scene);
    } else if (CommunityScenes::names().contains(scene)) {
        co_await CommunityScenes::enter(shell, scene);
    } else if (ToolsScenes::names().contains(scene)) {
        co_await ToolsScenes::enter(shell, scene);
    } else if (DevicesScenes::names().contains(scene)) {
        co_await DevicesScenes::enter(shell, scene);
    } else if (WaveScenes::names().contains(scene)) {
        co_await WaveScenes::enter(shell, scene);
    } else if (LocalScenes::names().contains(scene)) {
        co_await LocalScenes::enter(shell, scene);
    } else if (HostScenes::names().contains(scene)) {
        // Host scenes differ from the other groups: they take the window instead of the shell,
        // along with tracks fetched beforehand and the API's base address.
        const JsonList maps = co_await backendTrackMaps();
        QCoro::Task<> entering = HostScenes::enter(window, scene, maps, scoped<ApiClient>()->base());
        co_await std::move(entering);
    } else if (scene == QLatin1String("home") || scene == QLatin1String("discover")) {
        // The tab as a user opens it, once its data has come in.
        co_await openTab(shell, scene == QLatin1String("home") ? 0 : 1);
        // Three pauses' worth of time, as opening the tab does not wait for its lists; the listen
        // button below also needs the stations to be there.
        co_await later(3 * kSettleMs);
        if (play && scene == QLatin1String("home")) {
            // The hero's listen button starts the first station.
            QPointer<AppShell> guard(shell);
            click(shell->currentScreen(), QStringLiteral("heroListen"));
            QCoro::Task<> playing = untilPlaying(guard, QStringLiteral("station"), QStringLiteral("on station"));
            co_await std::move(playing);
        }
    } else if (isBrowseScene(scene)) {
        co_await browseScene(shell, scene, play);
    } else {
        // What is left by now are `gate`, `signup1`, `signup2`, `country` and `reset`; unknown
        // names were turned away at the top.
        co_await accountScene(shell, scene);
    }
    // Common to all scenes that got this far, on top of any pause of their own: the caller reports
    // the scene as ready and takes its shot right after this returns.
    co_await later(kSettleMs);
}

} // namespace PreviewScenes
