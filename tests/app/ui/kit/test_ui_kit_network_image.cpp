/*
 * Runs the image cache and the image view against a fake web server and a scheduler moved by hand.
 * A load hands back a task; TaskRunner waits for it and exposes an outcome holding either an image
 * or an error. The server counts its requests, and those counts tell a download apart from an
 * image served out of memory or disk. The slots share one environment, clock, server and cache
 * folder, which init() builds anew before a test and cleanup() takes down after it, so nothing
 * stored by one test reaches the next.
 */
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/image_cache.h"
#include "ui/kit/network_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {
// 64×32: left half red, right half blue.
QByteArray coverPng()
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Columns 32 to 63 turn blue. The split down the middle is what later shows which part of the
    // picture a view has cropped to.
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeResponse png(const QByteArray &bytes) { return FakeResponse::text(bytes, 200, "image/png"); }

// Gives success a text of its own, so one QCOMPARE covers both cases and a failing test prints the
// actual error.
QString failureOf(const TaskOutcome<QImage> &outcome)
{
    return outcome.error ? errorText(outcome.error) : QStringLiteral("<no error>");
}
} // namespace

class UiKitNetworkImageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    QString folder;

    QString url(const QString &path) const { return server->baseUrl() + path; }

private Q_SLOTS:
    // Qt Test calls this before a test function and again before every data row. The server has to
    // be started before url() is used, since the base address comes from it.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        server->on("GET", "/img/cover.png", png(coverPng()));
        folder = env->path("image_cache");
    }

    void cleanup()
    {
        // deleteLater() normally waits for an event loop. Flushing it here destroys such objects
        // while the server, clock and environment are still there for their destructors.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server.reset();
        clock.reset();
        env.reset();
    }

    void secondRequestIsServedFromDisk()
    {
        {
            // The block ends this cache's life before another one opens the same folder.
            ImageCache cache(folder);
            TaskRunner first(cache.load(url("/img/cover.png")));
            QVERIFY(first.wait());
            QCOMPARE(failureOf(first.outcome()), QStringLiteral("<no error>"));
            QCOMPARE(first.outcome().value->size(), QSize(64, 32));
            QVERIFY(cache.contains(url("/img/cover.png")));
            // In memory as well; then from disk once memory is cleared.
            cache.clearMemory();
            // The second argument asks for a width: 64×32 comes back as 16×8, with the proportions
            // kept.
            TaskRunner again(cache.load(url("/img/cover.png"), 16));
            QVERIFY(again.wait());
            QCOMPARE(again.outcome().value->size(), QSize(16, 8));
        }
        // Two loads but one request, so with memory cleared the second image was read from disk.
        QCOMPARE(server->count("GET", "/img/cover.png"), 1);

        // A new cache over the same folder, as after a restart.
        ImageCache reopened(folder);
        NetworkImage view;
        view.setCache(&reopened);
        view.resize(32, 32);
        QSignalSpy states(&view, &NetworkImage::stateChanged);
        view.setUrl(url("/img/cover.png"));
        QTRY_COMPARE(view.state(), NetworkImage::State::Loaded);
        QCOMPARE(server->count("GET", "/img/cover.png"), 1);
        // Counts requests for any path, so the reopened cache did not ask for the image in some
        // other way either.
        QCOMPARE(server->requests().size(), 1);
    }

    void damagedIndexIsMadeAnew()
    {
        {
            ImageCache cache(folder);
            TaskRunner first(cache.load(url("/img/cover.png")));
            QVERIFY(first.wait());
            QVERIFY(first.outcome().value);
        }
        // The cache above is already destroyed, so the index is not in use while it is
        // overwritten.
        QFile index(folder + "/index.sqlite");
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(QByteArray("this is no database at all. ").repeated(300));
        index.close();

        // Has to be registered before the warning is given. Qt Test also fails the test if the
        // announced message never comes, so this line checks the warning as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image cache: the index .*index.sqlite.* is damaged"));
        ImageCache cache(folder);
        QVERIFY(!cache.contains(url("/img/cover.png")));
        TaskRunner load(cache.load(url("/img/cover.png")));
        QVERIFY(load.wait());
        QCOMPARE(failureOf(load.outcome()), QStringLiteral("<no error>"));
        // One request from before the damage and one after it: without its index entry the stored
        // image no longer counts as kept.
        QCOMPARE(server->count("GET", "/img/cover.png"), 2);
        QVERIFY(cache.contains(url("/img/cover.png")));

        QVERIFY(index.open(QIODevice::ReadOnly));
        // An SQLite file begins with this text, so the new index is a real database on disk and
        // not just a state in memory.
        QVERIFY(index.read(16).startsWith("SQLite format 3"));
    }

    void damagedImageFileIsFetchedAgain()
    {
        ImageCache cache(folder);
        TaskRunner first(cache.load(url("/img/cover.png")));
        QVERIFY(first.wait());
        const QStringList files = QDir(folder + "/images").entryList(QDir::Files);
        // With exactly one file in the folder, the file damaged below must be the one belonging to
        // the cover.
        QCOMPARE(files.size(), 1);
        QFile file(folder + "/images/" + files.first());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage");
        file.close();
        // Otherwise the good copy in memory would answer and the damaged file would never be read.
        cache.clearMemory();
        TaskRunner again(cache.load(url("/img/cover.png")));
        QVERIFY(again.wait());
        QCOMPARE(failureOf(again.outcome()), QStringLiteral("<no error>"));
        QCOMPARE(server->count("GET", "/img/cover.png"), 2);
        QVERIFY(cache.contains(url("/img/cover.png")));
    }

    void imageShowsEvenWhenItCannotBeKept()
    {
        // A file where the images folder should be: nothing can be stored.
        QDir().mkpath(folder);
        QFile blocker(folder + "/images");
        // Opening for writing creates an empty file, and a folder of the same name can then no
        // longer be made.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image cache: cannot keep an image"));
        ImageCache cache(folder);
        TaskRunner load(cache.load(url("/img/cover.png")));
        QVERIFY(load.wait());
        QCOMPARE(failureOf(load.outcome()), QStringLiteral("<no error>"));
        QCOMPARE(load.outcome().value->size(), QSize(64, 32));
        QVERIFY(!cache.contains(url("/img/cover.png")));
    }

    void oneDownloadPerUrlAtATime()
    {
        FakeResponse slow = png(coverPng());
        // The delay keeps the first download running while the second load starts; a finished one
        // would be answered from the cache and prove nothing about sharing.
        slow.delayMs = 150;
        server->on("GET", "/img/slow.png", slow);
        ImageCache cache(folder);
        TaskRunner a(cache.load(url("/img/slow.png")));
        TaskRunner b(cache.load(url("/img/slow.png"), 8));
        QVERIFY(a.wait());
        QVERIFY(b.wait());
        QCOMPARE(a.outcome().value->size(), QSize(64, 32));
        // Both loads share one download, yet each gets its own size: 64×32 for the first, 8×4 for
        // the one that asked for width 8.
        QCOMPARE(b.outcome().value->size(), QSize(8, 4));
        QCOMPARE(server->count("GET", "/img/slow.png"), 1);
    }

    void refusedImages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("body over the limit") << "/img/big.png" << "Exception: The image is too large";
        QTest::newRow("dimensions over the limit") << "/img/huge.pgm" << "Exception: Invalid image data: image dimensions too large";
        QTest::newRow("not an image") << "/img/text.png" << "Exception: Invalid image data: not an image";
        QTest::newRow("missing") << "/img/none.png" << "Exception: HTTP 404 for image";
    }

    void refusedImages()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QByteArray noise(6000, '\0');
        // The filler goes after the end of a valid PNG, so the body would still decode and its
        // length alone is the reason to refuse it. The values repeat every 251 bytes, starting 0,
        // 138.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) % 251);
        server->on("GET", "/img/big.png", png(coverPng() + noise));
        // A header that declares 30000×30000 pixels, and almost nothing after it.
        server->on("GET", "/img/huge.pgm", FakeResponse::text("P5\n30000 30000\n255\n" + QByteArray(64, '\x7f'), 200, "image/x-portable-graymap"));
        server->on("GET", "/img/text.png", FakeResponse::text("<html>no</html>", 200, "image/png"));
        server->on("GET", "/img/none.png", FakeResponse::empty(404));

        ImageCache::Limits limits;
        // big.png has more than 6000 bytes and breaks this limit. huge.pgm has 19 bytes of header
        // and 64 of data, 83 in all, so it gets past the limit and is refused for its dimensions.
        limits.maxBytes = 4096;
        ImageCache cache(folder, limits);
        TaskRunner load(cache.load(url(path)));
        QVERIFY(load.wait());
        QCOMPARE(failureOf(load.outcome()), message);
        QVERIFY(!cache.contains(url(path)));
    }

    void onlyWebUrlsAreLoaded_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("local file") << "file:///etc/hostname";
        // The server does serve this path, so a link wrongly completed with the server's address
        // would show up as a request.
        QTest::newRow("no scheme") << "/img/cover.png";
        QTest::newRow("data") << "data:image/png;base64,AAAA";
    }

    void onlyWebUrlsAreLoaded()
    {
        QFETCH(QString, link);
        ImageCache cache(folder);
        TaskRunner load(cache.load(link));
        QVERIFY(load.wait());
        QCOMPARE(failureOf(load.outcome()), QStringLiteral("Exception: Unsupported image URL"));
        // The link is refused before any request goes out.
        QCOMPARE(server->requests().size(), 0);
    }

    void slowDownloadTimesOut()
    {
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/img/hang.png", hang);
        ImageCache cache(folder);
        TaskRunner load(cache.load(url("/img/hang.png")));
        // The request must have reached the server before the clock moves, so that it is a running
        // download that times out.
        QTRY_COMPARE(server->count("GET", "/img/hang.png"), 1);
        clock->advance(cache.limits().timeoutMs);
        QVERIFY(load.wait());
        QCOMPARE(failureOf(load.outcome()), QStringLiteral("TimeoutException: The image download timed out"));
    }

    void viewShowsPlaceholderImageOrFallback()
    {
        FakeResponse slow = png(coverPng());
        slow.delayMs = 100;
        server->on("GET", "/img/slow.png", slow);
        ImageCache cache(folder);
        NetworkImage view;
        view.setCache(&cache);
        auto *placeholder = new QLabel("…");
        auto *fallback = new QLabel("♪");
        view.setPlaceholder(placeholder);
        view.setFallback(fallback);
        view.resize(32, 32);
        view.show();
        QCOMPARE(view.state(), NetworkImage::State::Empty);
        QVERIFY(fallback->isVisible());

        view.setUrl(url("/img/slow.png"));
        // The state changes inside setUrl() itself, without a turn of the event loop; the delayed
        // answer keeps it there for the checks below.
        QCOMPARE(view.state(), NetworkImage::State::Loading);
        QVERIFY(placeholder->isVisible());
        QVERIFY(!fallback->isVisible());
        QTRY_COMPARE(view.state(), NetworkImage::State::Loaded);
        QVERIFY(!placeholder->isVisible() && !fallback->isVisible());

        // Cropped to fill: the middle 32×32 of the 64×32 image.
        QImage shot = view.grab().toImage();
        // The crop begins at source column 16, so x = 2 shows column 18 (red) and x = 29 shows
        // column 45 (blue).
        QCOMPARE(QColor(shot.pixel(2, 16)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(29, 16)), QColor(Qt::blue));

        server->on("GET", "/img/broken.png", FakeResponse::empty(500));
        view.setUrl(url("/img/broken.png"));
        QTRY_COMPARE(view.state(), NetworkImage::State::Failed);
        QVERIFY(fallback->isVisible());
        // An empty URL clears the failure at once, with no load to wait for.
        view.setUrl(QString());
        QCOMPARE(view.state(), NetworkImage::State::Empty);
    }

    void roundedCornersAreClipped()
    {
        ImageCache cache(folder);
        NetworkImage view;
        view.setCache(&cache);
        view.setRadius(12);
        view.resize(32, 32);
        view.setUrl(url("/img/cover.png"));
        QTRY_COMPARE(view.state(), NetworkImage::State::Loaded);
        QImage shot(32, 32, QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves out the window's own background, which
        // would otherwise fill the corners and hide the clipping.
        view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(qAlpha(shot.pixel(0, 0)), 0);
        // Row 16 lies between the rounded corners (rows 0 to 11 and 20 to 31), so the image
        // reaches the edge there.
        QCOMPARE(QColor(shot.pixel(16 - 14, 16)), QColor(Qt::red));
    }

    void laterUrlWinsAndAGoneViewIsLeftAlone()
    {
        FakeResponse slow = png(coverPng());
        slow.delayMs = 150;
        server->on("GET", "/img/slow.png", slow);
        ImageCache cache(folder);
        auto *view = new NetworkImage();
        view->setCache(&cache);
        view->setUrl(url("/img/slow.png"));
        view->setUrl(QString());
        QTRY_COMPARE(server->count("GET", "/img/slow.png"), 1);
        // Joins the download the view had started. Once this load is done the view's abandoned one
        // has its answer too, and processEvents() delivers whatever is still queued for the view.
        TaskRunner done(cache.load(url("/img/slow.png")));
        QVERIFY(done.wait());
        QCoreApplication::processEvents();
        QCOMPARE(view->state(), NetworkImage::State::Empty);

        cache.clearMemory();
        server->on("GET", "/img/slow2.png", slow);
        view->setUrl(url("/img/slow2.png"));
        delete view; // the load finishes after the view is gone
        // Waiting here lets the answer arrive with the view already deleted; a load that still
        // touched the view would do so now.
        TaskRunner after(cache.load(url("/img/slow2.png")));
        QVERIFY(after.wait());
        QCOMPARE(server->count("GET", "/img/slow2.png"), 1);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(UiKitNetworkImageTest)
#include "test_ui_kit_network_image.moc"
