// The Cloud & Network page over the fake backend's remote-storage routes,
// with scripted pickers, the local player on a scripted engine and the
// stored servers and tasks put into the preferences before it opens.
#include "../player_ui_fixture.h"
#include "task_runner.h"

#include "domain/remote/server_store.h"
#include "domain/remote/stream_credentials.h"
#include "platform/fire_and_forget.h"
#include "state/local_enrichment_state.h"
#include "ui/devices/cast_sheet.h"
#include "ui/devices/cloud_card.h"
#include "ui/devices/cloud_network_screen.h"
#include "ui/devices/remote_entry_rows.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/local/local_player_screen.h"
#include "ui/widgets/clm_button.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
const QString kList = QStringLiteral("/api/media-tools/network-list");
const QString kUpload = QStringLiteral("/api/media-tools/network-upload");
const QString kTree = QStringLiteral("/api/media-tools/network-list-tree");
const QString kDownload = QStringLiteral("/api/media-tools/network-download");
// The task lists' preference keys (the task records share a name with the
// offline downloads' state class, so their header stays out of this test).
const QString kSyncKey = QStringLiteral("clm_sync_tasks");
const QString kDownloadKey = QStringLiteral("clm_dl_tasks");

class ScriptedPickers : public FilePickers {
public:
    QString file;
    QString folder;
    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList) override
    {
        co_return file.isEmpty() ? QStringList() : QStringList{file};
    }
    QCoro::Task<QString> pickFolder(QWidget *) override { co_return folder; }
};

QJsonObject server(const QString &id, const QString &scheme, const QString &basePath = QStringLiteral("/Music"))
{
    return QJsonObject{{"id", id},     {"name", QStringLiteral("Server ") + id}, {"scheme", scheme}, {"host", "nas.local"},
                       {"port", 0},    {"user", QJsonValue::Null},                {"basePath", basePath}};
}

QJsonObject file(const QString &name, qint64 size, bool media)
{
    return QJsonObject{{"name", name}, {"is_dir", false}, {"size", size}, {"is_media", media}};
}

QJsonObject folder(const QString &name) { return QJsonObject{{"name", name}, {"is_dir", true}}; }

FakeResponse items(const QJsonArray &list) { return FakeResponse::json(QJsonObject{{"items", list}}); }
} // namespace

class CloudNetworkScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    ScriptedPickers pickers;
    std::unique_ptr<LocalEnrichmentState> enrichment;
    QPointer<CloudNetworkScreen> screen;

    void storeServers(const QJsonArray &servers)
    {
        f.env->preferences().setString(QString::fromLatin1(ServerStore::kKey),
                                       QString::fromUtf8(QJsonDocument(servers).toJson(QJsonDocument::Compact)));
    }

    void openPage()
    {
        screen = new CloudNetworkScreen();
        fireAndForget(f.nav->push(screen));
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->loaded(), 5000);
        f.settle();
    }

    QList<CloudCard *> cards(const QString &name) const { return screen->findChildren<CloudCard *>(name); }

    // Browses the first stored server from its card and waits for the listing.
    void browseFirst()
    {
        QList<CloudCard *> servers = cards(QStringLiteral("serverCard"));
        QVERIFY(!servers.isEmpty());
        QTest::mouseClick(servers.first(), Qt::LeftButton, {}, QPoint(30, 30));
        f.settle();
        QVERIFY(screen->showsBrowser());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 5000);
        f.settle();
    }

    QJsonArray storedTasks(const QString &key) const
    {
        return QJsonDocument::fromJson(f.env->preferences().getString(key, QStringLiteral("[]")).toUtf8()).array();
    }

    ClmButton *browserButton(const QString &name) const { return screen->findChild<ClmButton *>(name); }
    QString snack() const { return SnackBarHost::of(screen)->currentText(); }
    QStringList listedPaths() const
    {
        QStringList out;
        for (const RecordedRequest &r : f.server->requests(QStringLiteral("POST"), kList))
            out << r.json().toObject().value("path").toString();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        enrichment = std::make_unique<LocalEnrichmentState>(f.server->baseUrl());
        f.scope->provide<LocalEnrichmentState>(enrichment.get());
        pickers = ScriptedPickers();
        FilePickers::setOverride(&pickers);
        f.server->on(QStringLiteral("POST"), kList,
                     items(QJsonArray{folder("Jazz"), file("Blue Song.flac", 1536, true), file("notes.txt", 0, false)}));
    }

    void cleanup()
    {
        f.nav.reset();
        f.settle();
        FilePickers::setOverride(nullptr);
        f.tearDown();
        enrichment.reset();
    }

    void emptyHomeShowsTheBackend()
    {
        openPage();
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("noServers"))->isVisible());
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("noServersText"))->text(), QStringLiteral("No servers added"));
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("apiLine"))->text(), QStringLiteral("API: ") + f.api->base());
        QVERIFY(screen->findChild<PlainLabel *>(QStringLiteral("noSyncTasks"))->isVisible());
        QVERIFY(screen->findChild<PlainLabel *>(QStringLiteral("noDownloadTasks"))->isVisible());
        QVERIFY(cards(QStringLiteral("serverCard")).isEmpty());
    }

    void serverCardHidesSignIn()
    {
        QJsonObject s = server("s1", "smb");
        s.insert("user", "ann");
        s.insert("password", "secret");
        storeServers({s});
        openPage();
        const QList<CloudCard *> servers = cards(QStringLiteral("serverCard"));
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first()->title(), QStringLiteral("Server s1"));
        QCOMPARE(servers.first()->line(), QStringLiteral("smb://nas.local/Music"));
        QCOMPARE(servers.first()->icon(), Icons::Business);
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("noServers"))->isVisible());
    }

    void schemeIcons_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("icon");
        QTest::newRow("smb") << "smb" << int(Icons::Business);
        QTest::newRow("nfs") << "nfs" << int(Icons::Terminal);
        QTest::newRow("sftp") << "sftp" << int(Icons::Terminal);
        QTest::newRow("ftp") << "ftp" << int(Icons::CloudQueue);
        QTest::newRow("webdav") << "webdav" << int(Icons::Cloud);
        QTest::newRow("https") << "https" << int(Icons::Lock);
        QTest::newRow("http") << "http" << int(Icons::Public);
        QTest::newRow("webdavs") << "webdavs" << int(Icons::Storage);
    }
    void schemeIcons()
    {
        QFETCH(QString, scheme);
        QFETCH(int, icon);
        QCOMPARE(int(CloudNetworkScreen::schemeIcon(scheme)), icon);
    }

    void webdavLikeServersOfferTransfers_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("offered");
        QTest::newRow("http") << "http" << false;
        QTest::newRow("smb") << "smb" << false;
        QTest::newRow("https") << "https" << true;
        QTest::newRow("webdav") << "webdav" << true;
        QTest::newRow("stored webdavs") << "webdavs" << true;
    }
    void webdavLikeServersOfferTransfers()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, offered);
        storeServers({server("s1", scheme)});
        openPage();
        browseFirst();
        for (const char *name : {"uploadButton", "syncFolderButton", "downloadFolderButton"})
            QCOMPARE(browserButton(QString::fromLatin1(name))->isVisible(), offered);
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("folderLine"))->text(), QStringLiteral("/Music"));
    }

    void upFromMusicListsTheRoot()
    {
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        QCOMPARE(screen->currentPath(), std::optional<QString>(QStringLiteral("/Music")));
        QVERIFY(browserButton(QStringLiteral("upButton"))->isEnabled());
        QTest::mouseClick(browserButton(QStringLiteral("upButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 5000);
        f.settle();
        QCOMPARE(listedPaths(), (QStringList{"/Music", ""}));
        QCOMPARE(screen->currentPath(), std::optional<QString>(QString()));
        QVERIFY(!browserButton(QStringLiteral("upButton"))->isEnabled());
        // A folder row goes down again; Escape goes back to the home list.
        QVERIFY(f.clickRow(screen->entryList(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 5000);
        QCOMPARE(listedPaths().last(), QStringLiteral("/Jazz"));
        QTest::keyClick(screen->entryList(), Qt::Key_Escape);
        f.settle();
        QVERIFY(!screen->showsBrowser());
        QVERIFY(f.nav->findChild<CloudNetworkScreen *>());
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("bytes") << qint64(512) << "512 B";
        QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
        QTest::newRow("megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 / 2 << "1.5 GB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(RemoteEntryModel::sizeText(bytes), text);
    }

    void emptyFolderSaysSo()
    {
        f.server->on(QStringLiteral("POST"), kList, items(QJsonArray()));
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        QVERIFY(screen->findChild<PlainLabel *>(QStringLiteral("emptyDirectory"))->isVisible());
        QVERIFY(!screen->entryList()->isVisible());
    }

    void rowsCarryButtonsOnlyForMedia()
    {
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        VirtualList *list = screen->entryList();
        QCOMPARE(list->rowCount(), 3);
        QVERIFY(list->buttonRect(0, RemoteEntryPainter::Play).isEmpty()); // a folder
        QVERIFY(!list->buttonRect(1, RemoteEntryPainter::Play).isEmpty());
        QVERIFY(!list->buttonRect(1, RemoteEntryPainter::Cast).isEmpty());
        QVERIFY(list->buttonRect(2, RemoteEntryPainter::Play).isEmpty()); // not media
        QVERIFY(list->buttonRect(2, RemoteEntryPainter::Cast).isEmpty());
        // A tap on the plain file does nothing: no listing, no player.
        const int listings = f.server->count(QStringLiteral("POST"), kList);
        QVERIFY(f.clickRow(list, 2));
        f.settle();
        QCOMPARE(f.server->count(QStringLiteral("POST"), kList), listings);
        QVERIFY(!f.local->current());
        QVERIFY(!f.nav->findChild<LocalPlayerScreen *>());
        QCOMPARE(screen->currentPath(), std::optional<QString>(QStringLiteral("/Music")));
    }

    void uploadListsTheFolderAgain()
    {
        int listings = 0;
        f.server->on(QStringLiteral("POST"), kList, [&listings](const RecordedRequest &) {
            ++listings;
            QJsonArray list{file("Blue Song.flac", 1536, true)};
            if (listings > 1)
                list.append(file("new song.flac", 2048, true));
            return items(list);
        });
        f.server->on(QStringLiteral("POST"), kUpload, FakeResponse::json(QJsonObject{{"ok", true}}));
        pickers.file = f.env->path(QStringLiteral("new song.flac"));
        QFile input(pickers.file);
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write("fLaC and more");
        input.close();
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        QCOMPARE(screen->entries().size(), 1);
        QTest::mouseClick(browserButton(QStringLiteral("uploadButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen->entries().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isUploading(), 5000);
        QCOMPARE(screen->entries().last().name, QStringLiteral("new song.flac"));
        QCOMPARE(snack(), QStringLiteral("Uploaded to new song.flac"));
        QCOMPARE(listedPaths(), (QStringList{"/Music", "/Music"}));
        const QList<RecordedRequest> uploads = f.server->requests(QStringLiteral("POST"), kUpload);
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().body.contains("webdav://nas.local/Music"));
        QVERIFY(uploads.first().body.contains("fLaC and more"));
        QVERIFY(browserButton(QStringLiteral("uploadButton"))->isEnabled());
    }

    void unreadablePickIsRefused()
    {
        pickers.file = f.env->path(QStringLiteral("missing.flac"));
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        QTest::mouseClick(browserButton(QStringLiteral("uploadButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Selected file is not readable."), 5000);
        QCOMPARE(f.server->count(QStringLiteral("POST"), kUpload), 0);
    }

    void laterListingWins()
    {
        f.server->on(QStringLiteral("POST"), kList, [](const RecordedRequest &r) {
            const QString path = r.json().toObject().value("path").toString();
            FakeResponse reply = items(QJsonArray{file(path.mid(1) + QStringLiteral(".flac"), 10, true)});
            if (path == QLatin1String("/Slow"))
                reply.delayMs = 400;
            return reply;
        });
        storeServers({server("s1", "webdav")});
        openPage();
        const RemoteServer s = screen->servers().first();
        TaskRunner<void> slow(CloudNetworkScreen::browse(screen, s, QStringLiteral("/Slow")));
        TaskRunner<void> fast(CloudNetworkScreen::browse(screen, s, QStringLiteral("/Fast")));
        QVERIFY(fast.wait());
        QVERIFY(!slow.finished()); // the older reply comes in last…
        QVERIFY(slow.wait());      // …and must not replace the later one
        f.settle();
        QCOMPARE(screen->currentPath(), std::optional<QString>(QStringLiteral("/Fast")));
        QCOMPARE(screen->entries().size(), 1);
        QCOMPARE(screen->entries().first().name, QStringLiteral("Fast.flac"));
    }

    void listingErrorStaysInPlace()
    {
        f.server->on(QStringLiteral("POST"), kList, [](const RecordedRequest &r) {
            if (r.json().toObject().value("path").toString() == QLatin1String("/Music/Jazz"))
                return FakeResponse::json(QJsonObject{{"detail", "share not reachable"}}, 502);
            return items(QJsonArray{folder("Jazz")});
        });
        storeServers({server("s1", "webdav")});
        openPage();
        browseFirst();
        QVERIFY(f.clickRow(screen->entryList(), 0));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 5000);
        f.settle();
        QVERIFY(screen->showsBrowser());
        QCOMPARE(screen->error(), std::optional<QString>(QStringLiteral("Bad state: share not reachable")));
        auto *text = screen->findChild<PlainLabel *>(QStringLiteral("listingError"));
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Bad state: share not reachable"));
        // The folder shown stays, and going up remains possible.
        QCOMPARE(screen->currentPath(), std::optional<QString>(QStringLiteral("/Music")));
        QVERIFY(browserButton(QStringLiteral("upButton"))->isEnabled());
    }

    void playKeepsSignInOutOfTheQueue()
    {
        QJsonObject s = server("s1", "webdav");
        s.insert("user", "ann");
        s.insert("password", "p w");
        storeServers({s});
        openPage();
        browseFirst();
        QVERIFY(f.clickRow(screen->entryList(), 1, RemoteEntryPainter::Play));
        QTRY_VERIFY_WITH_TIMEOUT(f.local->current().has_value(), 5000);
        const QString shown = QStringLiteral("webdav://nas.local/Music/Blue%20Song.flac");
        QCOMPARE(f.local->current()->path, shown);
        QVERIFY(!f.local->current()->path.contains(QLatin1String("ann")));
        QTRY_VERIFY_WITH_TIMEOUT(f.localEngine && !f.localEngine->list.medias.isEmpty(), 5000);
        QCOMPARE(f.localEngine->list.medias.first(), QStringLiteral("webdav://ann:p%20w@nas.local/Music/Blue%20Song.flac"));
        QCOMPARE(StreamCredentials::forEngine(shown), f.localEngine->list.medias.first());
        QTRY_VERIFY_WITH_TIMEOUT(f.nav->findChild<LocalPlayerScreen *>(), 5000);
        StreamCredentials::forget(shown);
    }

    void castOfSignedInServerIsRefused()
    {
        QJsonObject s = server("s1", "webdav");
        s.insert("user", "ann");
        storeServers({s});
        openPage();
        browseFirst();
        QVERIFY(f.clickRow(screen->entryList(), 1, RemoteEntryPainter::Cast));
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("This file needs the server's sign-in, which is not sent to other devices."),
                                  5000);
        QVERIFY(!f.nav->findChild<CastSheet *>());
    }

    void tasksOfRemovedServersSaySo()
    {
        const QString local = f.env->path(QStringLiteral("local"));
        QVERIFY(QDir().mkpath(local));
        QFile song(local + QStringLiteral("/a.flac"));
        QVERIFY(song.open(QIODevice::WriteOnly));
        song.write("abc");
        song.close();
        storeServers({server("s1", "webdav")});
        f.env->preferences().setString(kSyncKey,
                                       QStringLiteral("[{\"localDir\":\"") + local +
                                           QStringLiteral("\",\"serverId\":\"gone\",\"remoteDir\":\"/Music\",\"manifest\":{}}]"));
        f.env->preferences().setString(kDownloadKey,
                                       QStringLiteral("[{\"serverId\":\"gone\",\"remoteDir\":\"/Music/Jazz\",\"localDir\":\"") +
                                           local + QStringLiteral("\",\"manifest\":{\"x\":\"\"}}]"));
        openPage();
        const QList<CloudCard *> syncCards = cards(QStringLiteral("syncTaskCard"));
        const QList<CloudCard *> downloadCards = cards(QStringLiteral("downloadTaskCard"));
        QCOMPARE(syncCards.size(), 1);
        QCOMPARE(downloadCards.size(), 1);
        QCOMPARE(syncCards.first()->title(), QStringLiteral("local"));
        QCOMPARE(syncCards.first()->line(), QStringLiteral("0 file(s), synced"));
        QCOMPARE(downloadCards.first()->title(), QStringLiteral("Jazz"));
        QCOMPARE(downloadCards.first()->line(), QStringLiteral("to ") + local + QStringLiteral(" · 1 file(s)"));

        QTest::mouseClick(downloadCards.first()->button(QStringLiteral("downloadNow")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("The server for this task was removed."), 5000);
        SnackBarHost::of(screen)->hideCurrent();
        QTest::mouseClick(syncCards.first()->button(QStringLiteral("syncNow")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("The server for this task was removed."), 5000);
        QCOMPARE(f.server->count(QStringLiteral("POST"), kTree), 0);

        // Removing a task leaves the other list alone and is saved.
        QTest::mouseClick(syncCards.first()->button(QStringLiteral("removeTask")), Qt::LeftButton);
        f.settle();
        QVERIFY(cards(QStringLiteral("syncTaskCard")).isEmpty());
        QCOMPARE(storedTasks(kSyncKey).size(), 0);
        QCOMPARE(storedTasks(kDownloadKey).size(), 1);
    }

    void runOutlivesThePage()
    {
        const QString local = f.env->path(QStringLiteral("mirror"));
        QVERIFY(QDir().mkpath(local));
        storeServers({server("s1", "webdav")});
        f.env->preferences().setString(kDownloadKey,
                                       QStringLiteral("[{\"serverId\":\"s1\",\"remoteDir\":\"/Music\",\"localDir\":\"") + local +
                                           QStringLiteral("\",\"manifest\":{}}]"));
        FakeResponse tree = FakeResponse::json(
            QJsonObject{{"tree", QJsonObject{{"a.flac", QJsonObject{{"size", 3}, {"modified", "2026-01-01"}, {"is_dir", false}}}}}});
        tree.delayMs = 300;
        f.server->on(QStringLiteral("POST"), kTree, tree);
        f.server->on(QStringLiteral("POST"), kDownload, FakeResponse::text("abc", 200, "application/octet-stream"));
        openPage();
        const QList<CloudCard *> downloadCards = cards(QStringLiteral("downloadTaskCard"));
        QCOMPARE(downloadCards.size(), 1);
        QTest::mouseClick(downloadCards.first()->button(QStringLiteral("downloadNow")), Qt::LeftButton);
        f.settle();
        QVERIFY(screen->isDownloading());
        QVERIFY(!downloadCards.first()->button(QStringLiteral("downloadNow"))->isEnabled());
        QVERIFY(downloadCards.first()->progress().has_value());
        // The page goes while the tree listing is still on its way.
        QVERIFY(f.nav->pop());
        f.settle();
        QTRY_VERIFY_WITH_TIMEOUT(!screen, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.server->count(QStringLiteral("POST"), kDownload), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(storedTasks(kDownloadKey).at(0).toObject().value("manifest").toObject().size(), 1, 5000);
        QFile mirrored(local + QStringLiteral("/a.flac"));
        QVERIFY(mirrored.open(QIODevice::ReadOnly));
        QCOMPARE(mirrored.readAll(), QByteArray("abc"));
        f.settle();
    }
};

QTEST_MAIN(CloudNetworkScreenTest)
#include "test_cloud_network_screen.moc"
