/*
 * Plays the server's part for tests of the library screen and gives them the gestures a user would
 * make. setUp installs request handlers that read and change the JSON members, so an edit made
 * through the screen shows up in the next load, and a test can alter the same members between
 * requests. A test calls setUp, fills in its data, then open, then the tap, dialog and sheet
 * helpers, and at the end tearDown. Failures and delays are also plain members that the handlers
 * look up when a request comes in.
 */
#pragma once
// What the library tests share: the player fixture, an account, and a
// backend that keeps the account's albums, favourites and playlists and
// answers the library's requests from them (or refuses them on demand).
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/library_lists.h"
#include "ui/library/library_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

// The handlers capture this, so the fixture must stay at one address from setUp until tearDown; do
// not copy or move it in between.
struct LibraryFixture {
    PlayerUiFixture f;
    std::unique_ptr<AuthState> auth;
    QJsonArray albums;
    QJsonArray favorites;
    QJsonArray playlists;
    // Playlist id → its tracks (for playing and exporting).
    QHash<qint64, QJsonArray> playlistTracks;
    // Method → status: requests that change data are refused with it.
    QHash<QString, int> refusals;
    // Path → status: loads that fail.
    QHash<QString, int> failing;
    // Applies to the three list loads only, whether they succeed or fail. Edits and
    // single-playlist requests answer without it.
    int loadDelayMs = 0;
    // Playlists created through the backend get 100, 101 and so on, so ids that a test picks
    // itself stay unique while they are below 100.
    qint64 nextId = 100;

    static FakeResponse refusal(int status) { return FakeResponse::json(QJsonObject{{"detail", "Refused by the server"}}, status); }

    FakeResponse listReply(const QString &path, const QJsonValue &value)
    {
        // A failing load has an empty body, unlike a refusal, which carries a detail text. Tests
        // can thus cover errors with and without a message from the server.
        FakeResponse reply = failing.contains(path) ? FakeResponse::empty(failing.value(path)) : FakeResponse::json(value);
        reply.delayMs = loadDelayMs;
        return reply;
    }

    int indexOf(qint64 id) const
    {
        for (int i = 0; i < playlists.size(); ++i) {
            if (playlists.at(i).toObject().value("id").toInteger() == id)
                return i;
        }
        return -1;
    }

    // The id in a path under /api/playlists/ or /api/favorites/.
    static qint64 idIn(const QString &path) { return path.section('/', 3, 3).toLongLong(); }

    void setUp(bool signedIn = true)
    {
        albums = favorites = playlists = QJsonArray();
        playlistTracks.clear();
        refusals.clear();
        failing.clear();
        loadDelayMs = 0;
        nextId = 100;
        // The player fixture creates the api, scope and server used below, so it has to be set up
        // before the AuthState and the handlers.
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        f.scope->provide<AuthState>(auth.get());
        if (signedIn)
            f.api->setToken(QStringLiteral("token-1"));
        FakeBackend *s = f.server.get();
        s->on("GET", "/api/albums", [this](const RecordedRequest &) { return listReply("/api/albums", albums); });
        s->on("GET", "/api/favorites", [this](const RecordedRequest &) {
            return listReply("/api/favorites", QJsonObject{{"tracks", favorites}});
        });
        s->on("GET", "/api/playlists", [this](const RecordedRequest &) { return listReply("/api/playlists", playlists); });
        s->on("DELETE", "/api/favorites/*", [this](const RecordedRequest &r) {
            if (refusals.contains("DELETE"))
                return refusal(refusals.value("DELETE"));
            for (int i = 0; i < favorites.size(); ++i) {
                if (favorites.at(i).toObject().value("id").toInteger() == idIn(r.path))
                    favorites.removeAt(i--);
            }
            return FakeResponse::json(QJsonObject{{"ok", true}});
        });
        s->on("POST", "/api/playlists", [this](const RecordedRequest &r) {
            if (refusals.contains("POST"))
                return refusal(refusals.value("POST"));
            // The refusal check comes first, so a refused request uses up no id and the next
            // accepted one still gets 100.
            const QJsonObject made{{"id", nextId++}, {"title", r.json().toObject().value("title")}, {"track_count", 0}};
            playlists.append(made);
            return FakeResponse::json(made, 201);
        });
        s->on("PATCH", "/api/playlists/*", [this](const RecordedRequest &r) {
            const int i = indexOf(idIn(r.path));
            if (refusals.contains("PATCH") || i < 0)
                return refusal(refusals.value("PATCH", 404));
            QJsonObject p = playlists.at(i).toObject();
            p.insert("title", r.json().toObject().value("title"));
            // at() hands out a copy, so the renamed object has to be put back for later loads to
            // see it.
            playlists.replace(i, p);
            return FakeResponse::json(p);
        });
        s->on("DELETE", "/api/playlists/*", [this](const RecordedRequest &r) {
            const int i = indexOf(idIn(r.path));
            if (refusals.contains("DELETE") || i < 0)
                return refusal(refusals.value("DELETE", 404));
            playlists.removeAt(i);
            return FakeResponse::json(QJsonObject{{"ok", true}});
        });
        s->on("POST", "/api/playlists/*", [this](const RecordedRequest &r) {
            const qint64 id = idIn(r.path);
            const int i = indexOf(id);
            // Only paths ending in /tracks are accepted here; any other POST below a playlist
            // gives 404.
            if (refusals.contains("POST") || i < 0 || !r.path.endsWith("/tracks"))
                return refusal(refusals.value("POST", 404));
            for (const QJsonValue &t : r.json().toObject().value("track_ids").toArray())
                playlistTracks[id].append(trackJson(t.toInteger()));
            QJsonObject p = playlists.at(i).toObject();
            // The count is taken afresh from the stored tracks. A playlist listed with 3 tracks
            // but none in playlistTracks shows 1 after one is added, so a test that needs the
            // right sum must fill both.
            p.insert("track_count", playlistTracks.value(id).size());
            playlists.replace(i, p);
            return FakeResponse::json(QJsonObject{{"ok", true}});
        });
        s->on("GET", "/api/playlists/*", [this](const RecordedRequest &r) {
            const qint64 id = idIn(r.path);
            const int i = indexOf(id);
            // A "GET" entry in refusals reaches only a single playlist and its export; the list
            // loads look at failing instead.
            if (refusals.contains("GET") || i < 0)
                return refusal(refusals.value("GET", 404));
            const QString title = playlists.at(i).toObject().value("title").toString();
            if (r.path.endsWith("/export")) {
                // The m3u text names one fixed track whatever the playlist holds, while the JSON
                // export carries the stored tracks.
                if (r.queryValue("format") == "m3u")
                    return FakeResponse::text("#EXTM3U\n#PLAYLIST:" + title.toUtf8() + "\n/media/audio/1.mp3\n", 200, "audio/x-mpegurl");
                return FakeResponse::json(QJsonObject{{"title", title}, {"tracks", playlistTracks.value(id)}, {"version", 2}});
            }
            return FakeResponse::json(QJsonObject{{"id", id}, {"title", title}, {"tracks", playlistTracks.value(id)}});
        });
    }

    void tearDown()
    {
        // Pages go first, together with the navigator that holds them. After the settle has run
        // what they left queued, the AuthState can go, which the scope hands out as a raw pointer.
        f.nav.reset();
        f.settle();
        auth.reset();
        f.tearDown();
    }

    // The library pushed as a page, its first load done.
    LibraryScreen *open()
    {
        auto *screen = new LibraryScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        // The settle before this gives the load a chance to start; a screen that has not begun
        // loading would end the wait at once.
        f.until([&] { return !screen->isLoading(); });
        f.settle();
        return screen;
    }

    static QJsonObject playlist(qint64 id, const QString &title, int count = 0, const QJsonValue &system = QJsonValue())
    {
        QJsonObject p{{"id", id}, {"title", title}, {"track_count", count}};
        // The default argument is a null value and leaves the key out altogether, so an ordinary
        // playlist has no "system" entry at all.
        if (!system.isNull())
            p.insert("system", system);
        return p;
    }

    void setFavorites(int n)
    {
        // Replaces the list with tracks 1 to n, and 0 empties it. An open screen notices only at
        // its next load.
        favorites = QJsonArray();
        for (int i = 1; i <= n; ++i)
            favorites.append(trackJson(i));
    }

    QStringList titles(LibraryScreen *screen, LibraryScreen::Tab tab) const
    {
        QStringList out;
        for (const LibraryRow &row : screen->page(tab)->model()->rows())
            out << row.title;
        return out;
    }

    void tapRow(LibraryScreen *screen, LibraryScreen::Tab tab, int row)
    {
        VirtualList *list = screen->page(tab)->list();
        // The click lands at the row's place in the viewport and nothing is scrolled here, so the
        // row must already be in view.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
        f.settle();
    }

    void clickButton(LibraryScreen *screen, LibraryScreen::Tab tab, int row, int button)
    {
        VirtualList *list = screen->page(tab)->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(row, button).center());
        f.settle();
    }

    // Searches the navigator's whole tree and gives null when no dialog is open, so callers wait
    // or check before using it.
    ModalDialog *dialog() const { return f.nav->findChild<ModalDialog *>(); }
    BottomSheet *sheet() const { return f.nav->findChild<BottomSheet *>(); }

    // Types into the name dialog and presses Save (or Cancel).
    bool answerName(const QString &text, bool save = true)
    {
        if (!f.until([&] { return dialog() != nullptr; }))
            return false;
        auto *field = dialog()->findChild<QLineEdit *>("playlistNameField");
        if (!field)
            return false;
        field->setText(text);
        // Button 1 saves and button 0 cancels. The text is typed in both cases, so a cancelled
        // answer also shows that typed text is discarded.
        QTest::mouseClick(dialog()->actionButton(save ? 1 : 0), Qt::LeftButton);
        f.settle();
        return true;
    }

    // The sheet's rows (heading excluded), by their texts.
    QStringList sheetRows() const
    {
        // The list is empty both without a sheet and for a sheet without choices; call sheet() to
        // tell them apart.
        QStringList out;
        if (BottomSheet *s = sheet()) {
            for (QPushButton *b : s->findChildren<QPushButton *>("choiceRow"))
                out << b->text();
        }
        return out;
    }

    bool pickSheetRow(int index)
    {
        if (!f.until([&] { return sheet() != nullptr; }))
            return false;
        const QList<QPushButton *> rows = sheet()->findChildren<QPushButton *>("choiceRow");
        // False means that no sheet came in time or that it has too few rows, so callers should
        // check the result before relying on the choice.
        if (index >= rows.size())
            return false;
        QTest::mouseClick(rows.at(index), Qt::LeftButton);
        f.settle();
        return true;
    }

    // Lets a started operation run until the backend has seen `count` of a request.
    bool seen(const QString &method, const QString &path, int count = 1)
    {
        const bool ok = f.until([&] { return f.server->count(method, path) >= count; });
        // This condition never holds, so the call simply runs events for 60 ms. The backend counts
        // a request before the screen has dealt with the reply, and this gives the reply time to
        // arrive.
        f.until([] { return false; }, 60);
        f.settle();
        // Reports only whether the count was reached. More requests than asked for also pass, so a
        // test for exactly one must compare the count itself.
        return ok;
    }
};
