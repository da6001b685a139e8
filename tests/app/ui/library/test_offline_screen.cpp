/*
 * Drives the offline page with simulated clicks and keys against a fake server, and checks both
 * what the page shows and what the OfflineState behind it holds. init sets up the server routes
 * and the mesh factory before bootstrap. A test then fills the cache or queues downloads, acts on
 * the page and polls with f.until and f.settle, since the work finishes asynchronously. The table
 * tests for number formats, usage and status lines call static functions and open no page. cleanup
 * takes the navigator down before the state is disposed of.
 */
#include "../player_ui_fixture.h"
#include "audio_bytes.h"
#include "domain/cache/smart_cache.h"
#include "domain/mesh/mesh_network.h"
#include "platform/fire_and_forget.h"
#include "platform/platform_dirs.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/listening/eco_screen.h"
#include "ui/library/offline_parts.h"
#include "ui/library/offline_rows.h"
#include "ui/library/offline_screen.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonObject>
#include <QtTest>

namespace {
// A mesh that hears the peers the test names; pulls go to the real peer.
class HeardMesh : public MeshNetwork {
public:
    using MeshNetwork::MeshNetwork;
    // Hands a peer list straight to the base class, so a test can make a peer appear without any
    // discovery traffic.
    void hear(QList<MeshPeer> peers) { setPeers(std::move(peers)); }
};

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (QLabel *l : labels)
        out << l->text();
    return out;
}
} // namespace

class OfflineScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Set by the factory that init installs and null until the state builds a mesh, so a test has
    // to wait for it before calling hear. The object is created with the parent the factory
    // receives; this pointer does not own it.
    HeardMesh *mesh = nullptr;

    OfflineState *state() const { return f.offline.get(); }

    // The QPointer reads as null once the page is destroyed instead of dangling.
    QPointer<OfflineScreen> open()
    {
        QPointer<OfflineScreen> page = new OfflineScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // Stores one track and waits for it to finish. Passing false for full keeps an intro copy
    // only, and the source "favorite" marks an entry that survives clearing with favourites kept.
    // Moving the clock on gives each entry its own time, which the newest-first row order depends
    // on.
    void cache(qint64 id, bool full = true, const QString &source = "download")
    {
        QVERIFY(f.finish(state()->cacheTrack(PlayerUiFixture::track(id), full, true, source)));
        f.clock->advance(1000); // each newer than the last
    }

    static QString label(OfflineScreen *page, const char *name)
    {
        auto *l = page->findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

    // The list model also holds rows that are not tracks: the "No downloads yet." hint when it is
    // empty and a status line at the end. Tests that care about tracks alone have to cut those
    // off.
    static QStringList rowTitles(OfflineScreen *page)
    {
        QStringList out;
        for (const OfflineRow &r : page->rows()->rows())
            out << r.title;
        return out;
    }

    // Gives one text per tile, such as "Track 3: Queued". isHidden is used rather than isVisible
    // because it depends on the tile's own flag and not on whether its window is on screen.
    static QStringList downloadStatuses(OfflineScreen *page)
    {
        QStringList out;
        for (DownloadTile *t : page->findChildren<DownloadTile *>("downloadTile")) {
            if (!t->isHidden() && t->parent())
                out << t->findChild<QLabel *>("downloadTitle")->text() + ": " + t->status();
        }
        return out;
    }

    QString cacheRoot() const { return PlatformDirs::documents() + "/clm_cache"; }

    // Counts files on disk rather than index entries, so a test can tell that clearing really
    // removed the audio. At the top level the index and temporary files are left out; one level
    // down, every file counts.
    int audioFiles() const
    {
        int n = 0;
        QDir dir(cacheRoot());
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (info.fileName() != QLatin1String("index.json") && !info.fileName().endsWith(QLatin1String(".tmp")))
                ++n;
        }
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += int(QDir(dir.filePath(sub)).entryList(QDir::Files).size());
        return n;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        f.server->on("POST", "/api/offline/downloads", FakeResponse::json(QJsonObject{{"ok", true}}));
        f.server->on("DELETE", "/api/offline/downloads/*", FakeResponse::json(QJsonObject{{"ok", true}}));
        // Each track has its own size, 4000 plus its id, so a byte count shown on the page tells
        // which file was stored: track 3 has 4003 bytes.
        for (int id = 1; id <= 6; ++id)
            f.server->on("GET", QStringLiteral("/media/audio/%1.mp3").arg(id), FakeResponse::text(audioBytes(4000 + id), 200, "audio/mpeg"));
        f.server->on("GET", "/api/offline/tracks/*", FakeResponse::text(audioBytes(60000), 200, "audio/mpeg"));
        // One test object serves all tests, so the pointer left by the previous test has to be
        // cleared.
        mesh = nullptr;
        state()->setMeshFactory([this](SmartCache *cache, QString id, QString name, QObject *parent) {
            mesh = new HeardMesh(cache, id, name, parent);
            return mesh;
        });
        QVERIFY(f.finish(state()->bootstrap()));
    }

    // The navigator goes first and settle lets pending deletions run, so no page is still attached
    // to the state when dispose runs. tearDown comes last because the steps before it still use
    // the fixture.
    void cleanup()
    {
        f.nav.reset();
        f.settle();
        if (state())
            f.finish(state()->dispose());
        f.tearDown();
    }

    // One double column serves all four formatters, and kind picks the function. The byte counts
    // and the timestamp are small enough for a double to hold exactly.
    void formats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fmt 0") << "fmt" << 0.0 << "0 B";
        QTest::newRow("fmt 1023") << "fmt" << 1023.0 << "1023 B";
        QTest::newRow("fmt 1024") << "fmt" << 1024.0 << "1.0 KB";
        QTest::newRow("fmt 1536") << "fmt" << 1536.0 << "1.5 KB";
        QTest::newRow("fmt 1 MiB") << "fmt" << 1048576.0 << "1.0 MB";
        // The unit is picked from the raw byte count before rounding. One byte under 1 GiB is
        // therefore still in MB, and 1023.999999 rounds up to "1024.0 MB".
        QTest::newRow("fmt just under 1 GiB") << "fmt" << 1073741823.0 << "1024.0 MB";
        QTest::newRow("fmt 1 GiB") << "fmt" << 1073741824.0 << "1.00 GB";
        QTest::newRow("fmt 50 GiB") << "fmt" << 53687091200.0 << "50.00 GB";
        QTest::newRow("pct 0") << "pct" << 0.0 << "0%";
        // 0.125 is exact in binary, so 12.5 is a true tie and shows that halves round up to 13.
        QTest::newRow("pct half up") << "pct" << 0.125 << "13%";
        QTest::newRow("pct 42") << "pct" << 0.424 << "42%";
        QTest::newRow("pct above") << "pct" << 1.7 << "100%";
        QTest::newRow("pct below") << "pct" << -0.3 << "0%";
        QTest::newRow("chip 512") << "chip" << 512.0 << "512MB";
        QTest::newRow("chip 1023") << "chip" << 1023.0 << "1023MB";
        QTest::newRow("chip 1024") << "chip" << 1024.0 << "1GB";
        QTest::newRow("chip 1536") << "chip" << 1536.0 << "1.5GB";
        // 3000 / 1024 is 2.93 and is shown as 2.9, while a whole result such as 51200 / 1024 = 50
        // gets no decimal.
        QTest::newRow("chip 3000") << "chip" << 3000.0 << "2.9GB";
        QTest::newRow("chip 51200") << "chip" << 51200.0 << "50GB";
        // Zero and negative times mean that no date is known and give the fallback text; 1 ms is
        // the first value treated as a date.
        QTest::newRow("date 0") << "date" << 0.0 << "fallback";
        QTest::newRow("date negative") << "date" << -5.0 << "fallback";
        QTest::newRow("date") << "date" << double(QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toMSecsSinceEpoch()) << "2026-03-07";
        // The expected date is computed because it depends on the time zone: west of Greenwich, 1
        // ms after the epoch is still 1969-12-31.
        QTest::newRow("date 1 ms") << "date" << 1.0 << QDateTime::fromMSecsSinceEpoch(1).toLocalTime().date().toString("yyyy-MM-dd");
    }

    void formats()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QString got;
        if (kind == "fmt")
            got = OfflineScreen::fmt(qint64(value));
        else if (kind == "pct")
            got = OfflineScreen::pct(value);
        else if (kind == "chip")
            got = OfflineScreen::chipLabel(qint64(value));
        else
            got = OfflineScreen::date(qint64(value), "fallback");
        QCOMPARE(got, expected);
    }

    // A chip of 0 means that no budget button matches, as with 3000 MB. Available space stops at
    // zero when more is used than the budget allows: 700 MB used of 512 MB leaves 0, not -188 MB.
    // A budget of zero gives 0% rather than a division by zero.
    void usage_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<qint64>("chip");
        const qint64 mb = 1024 * 1024;
        QTest::newRow("empty, 2 GB") << 0LL << 2048 * mb << 2048 * mb << "0%" << 2048LL;
        QTest::newRow("a quarter of 1 GB") << 256 * mb << 1024 * mb << 768 * mb << "25%" << 1024LL;
        QTest::newRow("set elsewhere to 3000 MB") << 0LL << 3000 * mb << 3000 * mb << "0%" << 0LL;
        QTest::newRow("used above budget") << 700 * mb << 512 * mb << 0LL << "100%" << 512LL;
        QTest::newRow("no budget") << 10LL << 0LL << 0LL << "0%" << 0LL;
        // Whole-number division would turn this budget into 5119 MB and match no chip; rounding to
        // the nearest MB gives 5120.
        QTest::newRow("a byte short of a chip rounds to it") << 0LL << 5120 * mb - 1 << 5120 * mb - 1 << "0%" << 5120LL;
    }

    void usage()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, budget);
        QFETCH(qint64, available);
        QFETCH(QString, percent);
        QFETCH(qint64, chip);
        const OfflineScreen::Usage u = OfflineScreen::usage(used, budget);
        QCOMPARE(u.available, available);
        QCOMPARE(OfflineScreen::pct(u.fill), percent);
        QCOMPARE(u.chipMb, chip);
        // pct limits its own input to 100%, so the percent column cannot show whether fill was
        // limited as well. That is why fill is checked directly here.
        if (used > budget && budget > 0)
            QCOMPARE(u.fill, 1.0);
    }

    // The state is passed as an int and cast back in the test, so the enum needs no metatype
    // declaration here.
    void downloadStatusLines_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pending") << int(DownloadTaskState::pending) << 0LL << "" << "Queued";
        QTest::newRow("downloading") << int(DownloadTaskState::downloading) << 0LL << "" << "Downloading…";
        QTest::newRow("done, no bytes") << int(DownloadTaskState::done) << 0LL << "" << "Done";
        QTest::newRow("done") << int(DownloadTaskState::done) << 1536LL << "" << "Done · 1.5 KB";
        QTest::newRow("failed, no text") << int(DownloadTaskState::error) << 0LL << "" << "Failed";
        QTest::newRow("failed <b>") << int(DownloadTaskState::error) << 0LL << "<b>gone</b>" << "Failed: <b>gone</b>";
    }

    void downloadStatusLines()
    {
        QFETCH(int, state);
        QFETCH(qint64, bytes);
        QFETCH(QString, error);
        QFETCH(QString, expected);
        DownloadTask task;
        task.track = PlayerUiFixture::track(1);
        task.state = DownloadTaskState(state);
        task.bytes = bytes;
        // An empty cell leaves task.error untouched, so the "failed, no text" row tests a task
        // without an error rather than one with an empty error.
        if (!error.isEmpty())
            task.error = error;
        QCOMPARE(DownloadTile::statusLine(task), expected);
        // The tile has to show the same text as the static function. Its label is plain text, so
        // tags in an error message from elsewhere are not rendered.
        DownloadTile tile(task);
        QCOMPARE(tile.status(), expected);
        QCOMPARE(tile.findChild<QLabel *>("downloadStatus")->textFormat(), Qt::PlainText);
        // Only finished tasks, done or failed, have a close button; for queued and running ones
        // closeButton returns null.
        QCOMPARE(tile.closeButton() != nullptr, task.state == DownloadTaskState::done || task.state == DownloadTaskState::error);
    }

    void storageAndStatistics()
    {
        cache(1);
        cache(2, false);
        QPointer<OfflineScreen> page = open();
        const qint64 used = state()->usedBytes();
        QVERIFY(used > 0);
        // Available is the 2048 MB budget minus the used bytes, and the budget itself is printed
        // as "2.00 GB".
        QCOMPARE(label(page, "offlineUsage"), "Used: " + OfflineScreen::fmt(used) + "   ·   Available: " +
                                                  OfflineScreen::fmt(2048LL * 1024 * 1024 - used) + "   ·   2.00 GB");
        QStringList checked;
        for (QAbstractButton *chip : page->findChildren<QAbstractButton *>("budgetChip")) {
            if (chip->isChecked())
                checked << chip->text();
        }
        QCOMPARE(checked, QStringList{"2GB"});
        // The intro copy counts as a song as well, so one full and one intro entry give 2.
        QCOMPARE(label(page, "statSongs"), "2");
        QCOMPARE(label(page, "statHitRate"), "0%");
        QCOMPARE(label(page, "statInstant"), "0%");
        QCOMPARE(label(page, "offlineHits"), "0 hits · 0 misses");

        // A chip sets the budget; the same chip again says so again.
        QAbstractButton *one = nullptr;
        for (QAbstractButton *chip : page->findChildren<QAbstractButton *>("budgetChip")) {
            if (chip->text() == "1GB")
                one = chip;
        }
        QVERIFY(one);
        QSignalSpy changes(state(), &Observable::changed);
        for (int i = 0; i < 2; ++i) {
            // Without this the second pass would end its wait at once on signals left from the
            // first, and would not show that a repeated click is announced again.
            changes.clear();
            QTest::mouseClick(one, Qt::LeftButton);
            QVERIFY(f.until([&] {
                f.settle();
                return !changes.isEmpty();
            }));
            QCOMPARE(state()->smartCache().budgetBytes(), 1024LL * 1024 * 1024);
            QVERIFY(one->isChecked());
            // The status message is the last row of the list. It names the budget in MB even
            // though the chip reads "1GB".
            QCOMPARE(page->rows()->rows().last().kind, OfflineRow::Kind::Status);
            QCOMPARE(page->rows()->rows().last().title, "Cache budget set to 1024MB");
        }
        // A budget that no chip stands for selects none.
        QVERIFY(f.finish(state()->setBudgetMb(3000)));
        f.settle();
        for (QAbstractButton *chip : page->findChildren<QAbstractButton *>("budgetChip"))
            QVERIFY2(!chip->isChecked(), qPrintable(chip->text()));

        // Rows: full copies first; the second line tells plays, last play and intro.
        QCOMPARE(rowTitles(page).mid(0, 2), (QStringList{"Track 1", "Track 2"}));
        // Track 2 was cached later than Track 1 yet stands below it, because full copies come
        // before intros. It has 0 plays, but its last-played time is already set, so the second
        // line carries a date.
        const OfflineRow &intro = page->rows()->rows().at(1);
        QVERIFY(intro.entry.cachedAtMs > 0 && intro.entry.lastPlayedMs > 0);
        QCOMPARE(intro.line1, "Artist 2 · " + OfflineScreen::fmt(intro.entry.bytes) + " · Downloaded " +
                                  OfflineScreen::date(intro.entry.cachedAtMs, "x"));
        QCOMPARE(intro.line2, "0 plays · Last played " + OfflineScreen::date(intro.entry.lastPlayedMs, "x") + " · intro");
        QVERIFY(!page->rows()->rows().at(0).line2.endsWith(" · intro"));
        QVERIFY(intro.cover.isEmpty());
    }

    void downloadIsFollowedToTheList()
    {
        QPointer<OfflineScreen> page = open();
        QVERIFY(page->findChild<QWidget *>("offlineDownloads")->isHidden());
        QCOMPARE(rowTitles(page), QStringList{"No downloads yet."});
        Track missing = PlayerUiFixture::track(9);
        // Track 9 has no audio on the server, so the same queue produces one success and one
        // failure.
        f.server->on("GET", "/media/audio/9.mp3", FakeResponse::empty(404));
        state()->queueDownload({PlayerUiFixture::track(3), missing});
        f.settle();
        QVERIFY(!page->findChild<QWidget *>("offlineDownloads")->isHidden());
        const QStringList first = downloadStatuses(page);
        QCOMPARE(first.size(), 2);
        // The first download may or may not have started by now, so both texts are accepted. The
        // second must still be queued, since the worker takes one task at a time.
        QVERIFY2(first.at(0) == "Track 3: Queued" || first.at(0) == "Track 3: Downloading…", qPrintable(first.join('|')));
        QCOMPARE(first.at(1), "Track 9: Queued");
        QVERIFY(!page->findChild<QLabel *>("downloadsActive")->isHidden());

        // Each poll settles for the worker's pause between tasks. The wait needs both no active
        // downloads and a stopped worker, so that nothing is still changing when the page is read.
        QVERIFY(f.until([&] {
            f.settle(OfflineState::kWorkerPauseMs);
            return state()->activeDownloads() == 0 && !state()->workerRunning();
        }));
        f.settle();
        const QStringList done = downloadStatuses(page);
        QCOMPARE(done.at(0), "Track 3: Done · " + OfflineScreen::fmt(4003));
        // Only the start is compared, which leaves the wording of the error open.
        QVERIFY2(done.at(1).startsWith("Track 9: Failed"), qPrintable(done.at(1)));
        QVERIFY(page->findChild<QLabel *>("downloadsActive")->isHidden());
        QVERIFY(rowTitles(page).contains("Track 3"));

        // A finished row closes on its own; "Clear finished" takes the rest.
        QList<ClmButton *> closes = page->findChildren<ClmButton *>("downloadClose");
        // The done and the failed row each have a close button. Only the first is clicked, because
        // the list of buttons is not refreshed after the page changes.
        QCOMPARE(closes.size(), 2);
        QTest::mouseClick(closes.first(), Qt::LeftButton);
        f.settle();
        QCOMPARE(state()->downloadTasks().size(), 1);
        QCOMPARE(downloadStatuses(page).size(), 1);
        QTest::mouseClick(page->findChild<ClmButton *>("clearFinished"), Qt::LeftButton);
        f.settle();
        QVERIFY(state()->downloadTasks().isEmpty());
        QVERIFY(page->findChild<QWidget *>("offlineDownloads")->isHidden());
    }

    // action is the index of the dialog button: 0 cancels, 1 keeps favourites and 2 clears
    // everything. The remaining titles are listed newest first, so cancelling leaves Track 3 on
    // top.
    void clearing_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("status");
        QTest::newRow("cancel") << 0 << QStringList{"Track 3", "Track 2", "Track 1"} << "";
        QTest::newRow("keep favourites") << 1 << QStringList{"Track 2"} << "Cleared cache (kept favorites)";
        QTest::newRow("everything") << 2 << QStringList{"No downloads yet."} << "Cache cleared";
    }

    void clearing()
    {
        QFETCH(int, action);
        QFETCH(QStringList, left);
        QFETCH(QString, status);
        cache(1);
        cache(2, true, "favorite");
        cache(3);
        QCOMPARE(audioFiles(), 3);
        QPointer<OfflineScreen> page = open();
        QTest::mouseClick(page->findChild<ClmButton *>("offlineClear"), Qt::LeftButton);
        ModalDialog *dialog = nullptr;
        QVERIFY(f.until([&] { return (dialog = f.nav->findChild<ModalDialog *>()) != nullptr; }));
        QCOMPARE(dialog->title(), "Clear cache");
        QTest::mouseClick(dialog->actionButton(action), Qt::LeftButton);
        // Waits for the dialog to go and, for the two clearing actions, for a status to be set.
        // Cancelling sets no status, so waiting for one there would never end well.
        QVERIFY(f.until([&] {
            f.settle();
            return !f.nav->findChild<ModalDialog *>() && (action == 0 || state()->status().has_value());
        }));
        f.settle();
        QStringList titles = rowTitles(page);
        if (!status.isEmpty()) {
            // takeLast checks the status row and removes it in one step, so the next comparison
            // sees only the rows that remain.
            QCOMPARE(titles.takeLast(), status);
        }
        QCOMPARE(titles, left);
        // All three files stay after a cancel, only the favourite stays after the second action
        // and none after the third.
        QCOMPARE(audioFiles(), action == 0 ? 3 : action == 1 ? 1 : 0);
    }

    void meshPeersAndPulls()
    {
        QPointer<OfflineScreen> page = open();
        QCOMPARE(label(page, "meshLine"), QString("Turn on to discover phones on the same Wi\u2011Fi / hotspot"));
        QVERIFY(page->findChild<QWidget *>("meshNoPeers")->isHidden());
        QTest::mouseClick(page->findChild<QAbstractButton *>("meshSwitch"), Qt::LeftButton);
        // Waits for the mesh pointer too, because hear is called on it further down.
        QVERIFY(f.until([&] { return state()->meshOn() && mesh; }));
        f.settle();
        QCOMPARE(label(page, "meshLine"), "Broadcasting as " + state()->meshName() + " · 0 peer(s)");
        QVERIFY(!page->findChild<QWidget *>("meshNoPeers")->isHidden());

        FakeResponse shared = FakeResponse::text(audioBytes(30000), 200, "audio/mpeg");
        f.server->on("GET", "/clm/mesh/track/5", shared);
        MeshPeer peer;
        peer.deviceId = "dev-2";
        // The peer's name and the offered title carry tags on purpose: they come from another
        // device and have to appear as literal text.
        peer.displayName = "<b>Desk</b> <img src=x>";
        // The peer's address and port are those of the fake server, so a pull fetches track 5 from
        // the route registered above.
        peer.address = "127.0.0.1";
        peer.port = f.server->port();
        MeshTrackOffer offer;
        offer.id = 5;
        offer.title = "<i>Shared</i>";
        offer.artistName = "Someone";
        offer.bytes = 30000;
        peer.tracks = {offer};
        mesh->hear({peer});
        f.settle();
        QCOMPARE(label(page, "meshLine"), "Broadcasting as " + state()->meshName() + " · 1 peer(s)");
        QVERIFY(page->findChild<QWidget *>("meshNoPeers")->isHidden());
        auto *name = page->findChild<QLabel *>("peerName");
        QVERIFY(name);
        QCOMPARE(name->text(), peer.displayName);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(label(page, "peerLine"), "127.0.0.1 · 1 tracks");
        auto *row = page->findChild<OfferRow *>("peerOffer");
        QVERIFY(row);
        QCOMPARE(row->titleLabel()->text(), offer.title);
        QCOMPARE(row->titleLabel()->textFormat(), Qt::PlainText);
        // 30000 / 1024 is 29.297, shown as 29.3 KB.
        QCOMPARE(row->subtitleLabel()->text(), "Someone · full · 29.3 KB");

        QTest::mouseClick(row->pullButton(), Qt::LeftButton);
        // The pull is complete when the cache holds an entry under the offered id; the row and the
        // status text follow from that.
        QVERIFY(f.until([&] { return state()->smartCache().entry(5).has_value(); }));
        f.settle();
        QVERIFY(rowTitles(page).contains(offer.title));
        QVERIFY2(state()->status().value_or("").startsWith("Got <i>Shared</i> via mesh"), qPrintable(state()->status().value_or("")));

        // Switching off drops the peers and the hint.
        QTest::mouseClick(page->findChild<QAbstractButton *>("meshSwitch"), Qt::LeftButton);
        QVERIFY(f.until([&] { return !state()->meshOn(); }));
        f.settle();
        QVERIFY(page->findChild<QWidget *>("meshNoPeers")->isHidden());
        // Accepts either outcome: the offer rows are gone, or the panel holding them is hidden.
        QVERIFY(page->findChildren<OfferRow *>("peerOffer").isEmpty() || page->findChild<QWidget *>("meshPeers")->isHidden());
    }

    void selectionMode()
    {
        cache(1);
        cache(2);
        cache(3);
        QPointer<OfflineScreen> page = open();
        // The row for the current track stays hidden as long as nothing plays; the end of this
        // test starts a queue and expects it to show.
        QVERIFY(page->findChild<QWidget *>("offlineCurrentRow")->isHidden());
        QCOMPARE(page->selectButton()->text(), "Select");
        QVERIFY(!page->selectionToolbar());

        // A long press (Ctrl+click) turns selection on and ticks the row.
        VirtualList *list = page->list();
        list->scrollToRow(0);
        // The click goes to the viewport at the row's own rectangle, so the row has to be scrolled
        // into view first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->rowRect(0).center());
        f.settle();
        QVERIFY(page->selecting());
        QCOMPARE(page->selectedIds().size(), 1);
        QCOMPARE(page->selectButton()->text(), "Cancel");
        QVERIFY(page->selectionToolbar());
        // The toolbar shows ticked entries out of all entries, here 1 of the 3 cached tracks.
        QCOMPARE(page->selectionToolbar()->countText(), "1 / 3");
        QVERIFY(page->rows()->at(0).selected && page->rows()->at(0).selecting);

        // A tap while selecting toggles; select all takes every entry.
        list->scrollToRow(1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
        f.settle();
        QCOMPARE(page->selectionToolbar()->countText(), "2 / 3");
        auto *all = page->selectionToolbar()->findChild<QAbstractButton *>("selectionSelectAll");
        QVERIFY(all);
        QTest::mouseClick(all, Qt::LeftButton);
        f.settle();
        QCOMPARE(page->selectionToolbar()->countText(), "3 / 3");

        // Leaving selection mode empties it and hides the toolbar.
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(!page->selecting());
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!page->selectionToolbar());
        QVERIFY(!page->rows()->at(0).selecting);

        // The entry sheet's delete drops the entry.
        page->openEntryMenu(page->entries().at(0));
        f.settle();
        BottomSheet *sheet = f.nav->findChild<BottomSheet *>();
        QVERIFY(sheet);
        const QList<QAbstractButton *> rows = sheet->findChildren<QAbstractButton *>("entryMenuRow");
        // The menu rows share one object name and are addressed by position: index 2 is disabled
        // here and index 3 deletes. Adding or moving a menu row means changing these indexes.
        QCOMPARE(rows.size(), 4);
        QVERIFY(!rows.at(2)->isEnabled());
        QTest::mouseClick(rows.at(3), Qt::LeftButton);
        QVERIFY(f.until([&] {
            f.settle();
            return page->entries().size() == 2;
        }));
        // The state's count has to agree with the page, so the entry is gone from the cache and
        // not just from the list.
        QCOMPARE(state()->songCount(), 2);

        // With a current track the two caching buttons show.
        QVERIFY(f.playQueue({4}));
        f.settle();
        QVERIFY(!page->findChild<QWidget *>("offlineCurrentRow")->isHidden());
    }

    void tapPlaysTheEntryAndOpensThePlayer()
    {
        cache(1);
        cache(2);
        QPointer<OfflineScreen> page = open();
        const int depth = f.nav->depth();
        VirtualList *list = page->list();
        list->scrollToRow(1);
        // The newest entry comes first, so row 0 is Track 2 and row 1 is Track 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
        QVERIFY(f.until([&] {
            f.settle();
            return f.nav->depth() == depth + 1;
        }));
        QCOMPARE(f.player->queueLabel(), "Offline");
        // The queue holds the tapped entry alone, not the rest of the list.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), QList<qint64>{1});
        QVERIFY(f.nav->findChild<PlayerScreen *>());
    }

    void tabWalksDownThePage()
    {
        cache(1);
        QPointer<OfflineScreen> page = open();
        // From the back button, Tab reaches the page's controls in reading
        // order and ends in the list; nothing in between is skipped.
        page->backButton()->setFocus();
        QVERIFY(f.until([&] { return QApplication::focusWidget() == page->backButton(); }));
        QStringList order;
        // The limit of 40 steps ends the loop if focus never reaches the list; the check on the
        // last name then fails instead of the test hanging.
        for (int i = 0; i < 40 && QApplication::focusWidget() != page->list(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        QCOMPARE(order.value(0), page->selectButton()->objectName());
        QCOMPARE(order.last(), "offlineList");
        const QStringList expected{"offlineEco", "budgetChip", "meshSwitch", "offlineList"};
        int at = -1;
        for (const QString &name : expected) {
            // Searching from just after the previous match makes this an order check. With a match
            // at 2 the next search starts at 3, and a name that is missing or only comes earlier
            // gives -1, which fails the test.
            const int next = order.indexOf(name, at + 1);
            QVERIFY2(next > at, qPrintable(name + " not after the controls above it in " + order.join(", ")));
            at = next;
        }
        // Each budget chip is a Tab stop of its own, so seven steps carry this name.
        QCOMPARE(order.count("budgetChip"), 7);

        // Enter on the eco tile opens Eco-Streaming.
        QWidget *eco = page->findChild<QWidget *>("offlineEco");
        eco->setFocus();
        QTest::keyClick(eco, Qt::Key_Return);
        f.settle();
        QVERIFY(qobject_cast<EcoScreen *>(f.nav->currentPage()));
    }

    void languageSwitchRelabelsInPlace()
    {
        cache(1);
        QPointer<OfflineScreen> page = open();
        page->list()->scrollToRow(0);
        // Selection mode and one ticked track are set up before the switch, so the checks below
        // show that relabelling keeps the page's state instead of rebuilding it.
        page->setSelecting(true);
        page->toggleSelected(1);
        QVERIFY(f.finish(f.locale->setCode("fr")));
        f.settle();
        QCOMPARE(page->selectedIds(), QList<qint64>{1});
        // Expected texts are looked up in the locale after the switch, so the test holds no French
        // wording of its own.
        QCOMPARE(page->selectButton()->text(), f.locale->s().t("common.cancel"));
        QCOMPARE(label(page, "offlineBlurb"), f.locale->s().t("cache.blurb"));
        QVERIFY(page->selectionToolbar());
    }
};

QTEST_MAIN(OfflineScreenTest)
#include "test_offline_screen.moc"
