/*
 * Exercises the library screen's playlist work against a recording server: reading summaries,
 * naming and writing exports, and creating, renaming, deleting, sharing, filling and playing
 * playlists. A screen test seeds the server through openWith(), starts an operation, answers its
 * prompt if it has one, then compares the recorded requests with the rows, the snack message, the
 * clipboard or the export folder. Operations that stop at a prompt are started with fireAndForget,
 * so the test can go on to answer it; those that ask nothing run through finish(). The parsing,
 * naming and indenting tests open no screen and call the functions directly.
 */
#include "library_fixture.h"
#include "ui/kit/clipboard.h"
#include "ui/library/playlist_export.h"
#include "ui/library/playlist_ops.h"
#include "ui/library/playlist_summary.h"

#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QtTest>

namespace {
// JSON written with single quotes, so that it needs no escapes here.
QByteArray j(const char *text) { return QByteArray(text).replace('\'', '"'); }
} // namespace

// Qt Test runs all slots on one instance, so the fixture and the folder live on from test to test.
// init() and cleanup() therefore have to reset whatever a test may change.
class PlaylistsTest : public QObject {
    Q_OBJECT

    LibraryFixture t;
    // Set anew in init(). It keeps this value even when a test points PlaylistExport at another
    // target.
    QString folder;

    // Compared before and after an edit to show whether the screen loaded its list again.
    int playlistLoads() const { return t.f.server->count("GET", "/api/playlists"); }

    // Gives an empty string for a file that can't be opened, so a missing file looks like an empty
    // one; compare with non-empty text.
    QString fileText(const QString &name) const
    {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Seeds the server before the screen opens, so the first load already sees the playlists. Each
    // id gets tracks 1 and 2; a test that needs other tracks must change t.playlistTracks after
    // this call, or the loop overwrites them.
    LibraryScreen *openWith(QJsonArray playlists)
    {
        t.playlists = std::move(playlists);
        for (const QJsonValue &p : std::as_const(t.playlists))
            t.playlistTracks[p.toObject().value("id").toInteger()] = QJsonArray{trackJson(1), trackJson(2)};
        LibraryScreen *screen = t.open();
        screen->tabBar()->setCurrentIndex(LibraryScreen::PlaylistsTab);
        t.f.settle();
        return screen;
    }

    // With no matching request this returns a null value, which equals no expected object, so the
    // comparison fails cleanly instead of last() being called on an empty list.
    QJsonValue lastBody(const QString &method, const QString &path) const
    {
        const QList<RecordedRequest> requests = t.f.server->requests(method, path);
        return requests.isEmpty() ? QJsonValue() : requests.last().json();
    }

private Q_SLOTS:
    void init()
    {
        // Has to come first: the export folder's path is taken from the environment in the
        // fixture.
        t.setUp();
        folder = t.f.env->path("exports");
        QDir().mkpath(folder);
        PlaylistExport::setFolder(folder);
        // Emptied so that text left by an earlier test can't pass for a result; the failed export
        // test relies on it still being empty at the end.
        Clipboard::setText(QString());
    }
    void cleanup()
    {
        // The folder is set on PlaylistExport itself, not on the fixture, so tearDown() alone
        // would not be enough to undo it.
        PlaylistExport::setFolder(QString());
        t.tearDown();
    }

    void summaryFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("system");
        // track_count wins over the array: 5 is expected although tracks holds one entry. Only
        // without it is the array's length used, 7 in the next row, and with neither the count is
        // 0.
        QTest::newRow("track_count") << j("{'id':3,'title':'A','track_count':5,'tracks':[1]}") << "A" << 5LL << false;
        QTest::newRow("tracks only") << j("{'id':3,'title':'A','tracks':[1,2,3,4,5,6,7]}") << "A" << 7LL << false;
        QTest::newRow("neither") << j("{'id':3,'title':'A'}") << "A" << 0LL << false;
        // Whole numbers written as reals are accepted, and a fractional count is cut, not rounded:
        // 2.7 gives 2. A missing title falls back to "Playlist", as does a null one.
        QTest::newRow("real count and id") << j("{'id':3.0,'track_count':2.7}") << "Playlist" << 2LL << false;
        QTest::newRow("null title") << j("{'id':3,'title':null}") << "Playlist" << 0LL << false;
        QTest::newRow("system true") << j("{'id':3,'title':'Liked','system':true}") << "Liked" << 0LL << true;
        // Only a JSON true marks a system playlist; the text 'true' and the number 1 both read as
        // false.
        QTest::newRow("system as text") << j("{'id':3,'title':'Liked','system':'true'}") << "Liked" << 0LL << false;
        QTest::newRow("system 1") << j("{'id':3,'title':'Liked','system':1}") << "Liked" << 0LL << false;
    }

    void summaryFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(qint64, count);
        QFETCH(bool, system);
        const PlaylistSummary p = PlaylistSummary::fromJson(*Json::parse(json));
        // The id is not a column, so each row's JSON has to carry id 3.
        QCOMPARE(p.id, qint64(3));
        QCOMPARE(p.title, title);
        QCOMPARE(p.trackCount, count);
        QCOMPARE(p.system, system);
    }

    void summaryNeedsANumericId()
    {
        // Three ways to lack a numeric id: none at all, one given as text, and an array where an
        // object is expected.
        for (const QByteArray json : {j("{'title':'A'}"), j("{'id':'3'}"), QByteArray("[1]")})
            QVERIFY_THROWS_EXCEPTION(TypeError, PlaylistSummary::fromJson(*Json::parse(json)));
    }

    void exportFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        // Both kinds of slash become an underscore, so a title can't add a folder level to the
        // path.
        QTest::newRow("slash") << "AC/DC" << "m3u" << "AC_DC.m3u";
        QTest::newRow("backslash") << "a\\b/c" << "json" << "a_b_c.json";
        QTest::newRow("empty") << "" << "json" << "Playlist.json";
        // Names made only of dots are replaced as the empty one is, since "." and ".." mean
        // folders. Dots followed by other characters make an ordinary name, so "..a" is kept.
        QTest::newRow("dot") << "." << "json" << "Playlist.json";
        QTest::newRow("two dots") << ".." << "m3u" << "Playlist.m3u";
        QTest::newRow("three dots") << "..." << "json" << "Playlist.json";
        QTest::newRow("dots and a name") << "..a" << "json" << "..a.json";
        QTest::newRow("other format is m3u") << "Mix" << "xspf" << "Mix.m3u";
    }

    void exportFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, format);
        QFETCH(QString, name);
        QCOMPARE(PlaylistExport::fileName(title, format), name);
    }

    void jsonIsIndentedByTwoSpaces()
    {
        // Chosen for what a plain round trip could lose: b stays ahead of a, 1.0 keeps its
        // fraction, and empty containers stay on one line.
        const JsonValue value = *Json::parse(j("{'b':1,'a':[1.0,'x',{}],'c':{'d':null,'e':[]}}"));
        QCOMPARE(QString::fromUtf8(PlaylistExport::indented(value)),
                 QString("{\n  \"b\": 1,\n  \"a\": [\n    1.0,\n    \"x\",\n    {}\n  ],\n  \"c\": {\n    \"d\": null,\n    \"e\": []\n  }\n}"));
    }

    void shareCopiesTwoLines()
    {
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road")});
        QVERIFY(t.f.finish(PlaylistOps::share(screen, screen->data().playlists.first())));
        const QStringList lines = Clipboard::text().split('\n');
        // The second line is the address of the playlists page as a whole; it carries no playlist
        // id.
        QCOMPARE(lines, (QStringList{"Road \u00B7 Calimora Music", t.f.api->base() + "/playlists"}));
        QCOMPARE(t.f.snack(), QString("Link copied"));
    }

    void theMenuOffersEditsOnlyForOwnPlaylists()
    {
        // The fourth argument makes "Liked" a system playlist, so its menu must lack Rename and
        // Delete.
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Mine"), LibraryFixture::playlist(2, "Liked", 0, true)});
        t.clickButton(screen, LibraryScreen::PlaylistsTab, 1, LibraryRowPainter::Menu);
        QVERIFY(t.f.until([&] { return t.sheet() != nullptr; }));
        QCOMPARE(t.sheetRows(), (QStringList{"Export as M3U", "Export as JSON", "Share playlist"}));
        // The first sheet has to be gone before the second is awaited, otherwise the wait for a
        // non-null sheet would end at once on the old one.
        t.f.nav->dismissTop();
        t.f.settle();
        t.clickButton(screen, LibraryScreen::PlaylistsTab, 0, LibraryRowPainter::Menu);
        QVERIFY(t.f.until([&] { return t.sheet() != nullptr; }));
        QCOMPARE(t.sheetRows(), (QStringList{"Export as M3U", "Export as JSON", "Share playlist", "Rename", "Delete playlist"}));
        // Rename from the menu.
        QVERIFY(t.pickSheetRow(3));
        QVERIFY(t.answerName("  Mine, renamed "));
        QVERIFY(t.seen("PATCH", "/api/playlists/1"));
        // Comparing the whole body also proves that nothing but the title is sent. Only the outer
        // spaces are trimmed.
        QCOMPARE(lastBody("PATCH", "/api/playlists/1"), QJsonValue(QJsonObject{{"title", "Mine, renamed"}}));
        // value(0) yields an empty string while the list has no rows, so polling during a reload
        // is harmless.
        QVERIFY(t.f.until([&] { return t.titles(screen, LibraryScreen::PlaylistsTab).value(0) == "Mine, renamed"; }));
    }

    void createSendsTheTrimmedName()
    {
        LibraryScreen *screen = openWith(QJsonArray());
        QVERIFY(screen->page(LibraryScreen::PlaylistsTab)->isEmptyShown());
        QTest::mouseClick(screen->newPlaylistButton(), Qt::LeftButton);
        // Neither a blank name nor, below, a cancelled one may reach the server.
        QVERIFY(t.answerName("   "));
        QTest::mouseClick(screen->newPlaylistButton(), Qt::LeftButton);
        QVERIFY(t.answerName("Road", false));
        // The condition never holds, so this simply runs the event loop for 100 ms, giving an
        // unwanted request time to arrive before the count is checked.
        t.f.until([] { return false; }, 100);
        QCOMPARE(t.f.server->count("POST", "/api/playlists"), 0);

        QTest::mouseClick(screen->newPlaylistButton(), Qt::LeftButton);
        QVERIFY(t.answerName("  Road Trip  "));
        QVERIFY(t.seen("POST", "/api/playlists"));
        QCOMPARE(lastBody("POST", "/api/playlists"), QJsonValue(QJsonObject{{"title", "Road Trip"}, {"is_public", false}}));
        QVERIFY(t.f.until([&] { return t.titles(screen, LibraryScreen::PlaylistsTab) == QStringList{"Road Trip"}; }));
        QCOMPARE(t.f.snack(), QString("Playlist created"));
    }

    void renameToTheSameTitleSendsNothing()
    {
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road")});
        // Same title, same title once trimmed, and blank: each must end without a PATCH.
        for (const QString &typed : {QString("Road"), QString(" Road "), QString("  ")}) {
            fireAndForget(PlaylistOps::rename(screen, screen->data().playlists.first()));
            QVERIFY(t.answerName(typed));
        }
        t.f.until([] { return false; }, 100);
        QCOMPARE(t.f.server->count("PATCH", "/api/playlists/1"), 0);
    }

    void deleteAsksFirst()
    {
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road"), LibraryFixture::playlist(2, "Rain")});
        const PlaylistSummary road = screen->data().playlists.first();
        fireAndForget(PlaylistOps::remove(screen, road));
        QVERIFY(t.f.until([&] { return t.dialog() != nullptr; }));
        // Button 0 cancels and button 1 confirms, so the first round must leave the server
        // untouched.
        QTest::mouseClick(t.dialog()->actionButton(0), Qt::LeftButton);
        t.f.settle();
        QCOMPARE(t.f.server->count("DELETE", "/api/playlists/1"), 0);

        fireAndForget(PlaylistOps::remove(screen, road));
        QVERIFY(t.f.until([&] { return t.dialog() != nullptr; }));
        QTest::mouseClick(t.dialog()->actionButton(1), Qt::LeftButton);
        QVERIFY(t.seen("DELETE", "/api/playlists/1"));
        QVERIFY(t.f.until([&] { return t.titles(screen, LibraryScreen::PlaylistsTab) == QStringList{"Rain"}; }));
        QCOMPARE(t.f.snack(), QString("Playlist deleted"));
    }

    void aRefusedEditLeavesTheList_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("create 400") << "POST" << 400;
        QTest::newRow("rename 500") << "PATCH" << 500;
        QTest::newRow("delete 403") << "DELETE" << 403;
        QTest::newRow("add tracks 422") << "POST tracks" << 422;
    }

    void aRefusedEditLeavesTheList()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        t.setFavorites(2);
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road", 0)});
        // The part before the space is the HTTP method: "POST tracks" refuses POST, just as "POST"
        // does, and the full text only selects the branch below.
        t.refusals.insert(method.section(' ', 0, 0), status);
        // Taken after opening, so that any difference comes from the refused edit.
        const int loadsBefore = playlistLoads();
        const PlaylistSummary road = screen->data().playlists.first();
        QString path = "/api/playlists";
        if (method == "POST") {
            fireAndForget(PlaylistOps::create(screen));
            QVERIFY(t.answerName("New"));
        } else if (method == "PATCH") {
            path += "/1";
            fireAndForget(PlaylistOps::rename(screen, road));
            QVERIFY(t.answerName("Other"));
        } else if (method == "DELETE") {
            path += "/1";
            fireAndForget(PlaylistOps::remove(screen, road));
            QVERIFY(t.f.until([&] { return t.dialog() != nullptr; }));
            QTest::mouseClick(t.dialog()->actionButton(1), Qt::LeftButton);
        } else {
            path += "/1/tracks";
            fireAndForget(PlaylistOps::addTracks(screen, {2, 1}));
            QVERIFY(t.pickSheetRow(0));
        }
        QVERIFY(t.seen(method.section(' ', 0, 0), path));
        QVERIFY(t.f.until([&] { return !t.f.snack().isEmpty(); }));
        QCOMPARE(t.f.snack(), QString("Refused by the server"));
        // Leaves time for a late reload, which would raise the count.
        t.f.until([] { return false; }, 100);
        QCOMPARE(playlistLoads(), loadsBefore);
        QCOMPARE(t.titles(screen, LibraryScreen::PlaylistsTab), QStringList{"Road"});
        // The count shown must not run ahead of the server: two tracks were offered in the last
        // case, yet the row still says 0.
        QCOMPARE(screen->page(LibraryScreen::PlaylistsTab)->model()->at(0).subtitle, QString("0 tracks"));
    }

    void exportsWriteTheFileAndTheClipboard_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("m3u") << "m3u" << "AC_DC.m3u" << "#EXTM3U\n#PLAYLIST:AC/DC\n/media/audio/1.mp3\n";
        // Only the file name is altered; the exported title keeps its slash.
        QTest::newRow("json") << "json" << "AC_DC.json"
                              << "{\n  \"title\": \"AC/DC\",\n  \"tracks\": [],\n  \"version\": 2\n}";
    }

    void exportsWriteTheFileAndTheClipboard()
    {
        QFETCH(QString, format);
        QFETCH(QString, file);
        QFETCH(QString, text);
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "AC/DC")});
        // Cleared after openWith(), which had seeded two tracks; the JSON row expects an empty
        // list.
        t.playlistTracks.clear();
        QVERIFY(t.f.finish(PlaylistOps::exportAs(screen, screen->data().playlists.first(), format)));
        const RecordedRequest request = t.f.server->requests("GET", "/api/playlists/1/export").last();
        QCOMPARE(request.queryValue("format"), format);
        // Lists the whole folder, so a leftover temporary file would fail here too.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{file});
        QCOMPARE(fileText(file), text);
        QCOMPARE(Clipboard::text(), text);
        QCOMPARE(t.f.snack(), QString("Playlist exported"));
    }

    void anExportThatCannotBeSavedSaysSo_data()
    {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("a folder of the file's name") << true;
        QTest::newRow("folder under a file") << false;
    }

    void anExportThatCannotBeSavedSaysSo()
    {
        QFETCH(bool, folderInTheWay);
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road")});
        QString target = folder;
        const QString inTheWay = QDir(folder).filePath("Road.m3u");
        if (folderInTheWay) {
            // Nothing takes a folder's place, whoever writes.
            QVERIFY(QDir().mkpath(inTheWay));
            // A file inside shows later that the folder was neither emptied nor replaced.
            QFile inside(inTheWay + "/kept.txt");
            QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write("kept") == 4);
        } else {
            QFile blocker(t.f.env->path("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // A path below a regular file can't be created as a folder, so saving fails before any
            // file is written.
            target = blocker.fileName() + "/exports";
            PlaylistExport::setFolder(target);
        }
        QVERIFY(t.f.finish(PlaylistOps::exportAs(screen, screen->data().playlists.first(), "m3u")));
        // The clipboard copy must succeed even though the file could not be saved.
        QVERIFY(Clipboard::text().startsWith("#EXTM3U"));
        const QString lead = "Copied to the clipboard; file not saved: ";
        QVERIFY2(t.f.snack().startsWith(lead), qPrintable(t.f.snack()));
        // A reason has to follow the fixed lead.
        QVERIFY(t.f.snack().size() > lead.size());
        if (folderInTheWay) {
            QVERIFY(QFileInfo(inTheWay).isDir());
            QCOMPARE(QDir(inTheWay).entryList(QDir::Files), QStringList{"kept.txt"});
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList()); // no temporary left
        } else {
            QVERIFY(!QFileInfo::exists(QDir(target).filePath("Road.m3u")));
        }
    }

    void anExportThatCannotBeFetchedSaysWhy()
    {
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road")});
        // Set only after the screen has loaded, since the list itself is fetched with GET and
        // would be refused as well.
        t.refusals.insert("GET", 500);
        QVERIFY(t.f.finish(PlaylistOps::exportAs(screen, screen->data().playlists.first(), "json")));
        QCOMPARE(t.f.snack(), QString("Export failed: Refused by the server"));
        QCOMPARE(Clipboard::text(), QString());
    }

    void addingTracksToAChosenPlaylist()
    {
        t.setFavorites(3);
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road"), LibraryFixture::playlist(2, "Rain", 0, true)});
        t.playlistTracks.clear();
        screen->tabBar()->setCurrentIndex(LibraryScreen::FavoritesTab);
        VirtualList *list = screen->page(LibraryScreen::FavoritesTab)->list();
        // Row 2 is picked before row 0, and the request must keep that order: track_ids is 3, 1
        // rather than the list's 1, 3.
        Q_EMIT list->longPressed(2);
        Q_EMIT list->longPressed(0);
        t.f.settle();
        QTest::mouseClick(screen->addToPlaylistButton(), Qt::LeftButton);
        QVERIFY(t.f.until([&] { return t.sheet() != nullptr; }));
        // "Rain" is a system playlist and is still offered: it can't be renamed or deleted, but it
        // can take tracks.
        QCOMPARE(t.sheetRows(), (QStringList{"Road", "Rain"}));
        QVERIFY(t.pickSheetRow(1));
        QVERIFY(t.seen("POST", "/api/playlists/2/tracks"));
        QCOMPARE(lastBody("POST", "/api/playlists/2/tracks"), QJsonValue(QJsonObject{{"track_ids", QJsonArray{3, 1}}}));
        // Waits for loading to end before reading the data; value(1) gives a default summary if
        // the list is still short. The count is 2 because the seeded tracks were cleared.
        QVERIFY(t.f.until([&] { return !screen->isLoading() && screen->data().playlists.value(1).trackCount == 2; }));
        QCOMPARE(t.f.snack(), QString("Added to playlist"));
        QVERIFY(screen->selection().isEmpty());
    }

    void addingWithoutPlaylistsCreatesOneFirst()
    {
        t.setFavorites(2);
        LibraryScreen *screen = openWith(QJsonArray());
        // A cancelled name ends it: no request, no message.
        fireAndForget(PlaylistOps::addTracks(screen, {1}));
        QVERIFY(t.answerName("x", false));
        t.f.until([] { return false; }, 200);
        QCOMPARE(t.f.server->count("POST", "/api/playlists"), 0);
        QCOMPARE(t.f.snack(), QString());

        fireAndForget(PlaylistOps::addTracks(screen, {2, 1}));
        QVERIFY(t.answerName("Fresh"));
        // 100 is the id the test server gives the new playlist, so the tracks must go to the one
        // just created, in the order given.
        QVERIFY(t.seen("POST", "/api/playlists/100/tracks"));
        QCOMPARE(lastBody("POST", "/api/playlists/100/tracks"), QJsonValue(QJsonObject{{"track_ids", QJsonArray{2, 1}}}));
    }

    void playingAPlaylist()
    {
        LibraryScreen *screen = openWith(QJsonArray{LibraryFixture::playlist(1, "Road"), LibraryFixture::playlist(2, "Empty")});
        // Emptied after openWith(), so the tap on row 1 finds no tracks and must show a message
        // without opening the player.
        t.playlistTracks[2] = QJsonArray();
        t.tapRow(screen, LibraryScreen::PlaylistsTab, 1);
        QVERIFY(t.f.until([&] { return !t.f.snack().isEmpty(); }));
        QCOMPARE(t.f.snack(), QString("Playlist has no tracks"));
        QVERIFY(!t.f.playerShown());

        t.clickButton(screen, LibraryScreen::PlaylistsTab, 0, LibraryRowPainter::Play);
        QVERIFY(t.f.until([&] { return t.f.playerShown(); }, 5000));
        QCOMPARE(PlayerUiFixture::idsOf(t.f.player->queue()), (QList<qint64>{1, 2}));
        // The playlist's title serves as the channel name of what is playing.
        QCOMPARE(t.f.player->nowPlaying()->channel.name, QString("Road"));
        t.f.playsFinish(1);
    }
};

// Supplies main() with a Qt application. The moc output is included after it because the Q_OBJECT
// class is declared in a source file, not a header.
QTEST_MAIN(PlaylistsTest)
#include "test_playlists.moc"
