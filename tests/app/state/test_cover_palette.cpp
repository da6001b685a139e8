#include "player_rig.h"
#include "queue_tracks.h"
#include "state/cover_palette_extractor.h"
#include "state/cover_palette_state.h"

#include <QBuffer>
#include <QHash>
#include <QPainter>
#include <QThreadPool>
#include <QtTest>

namespace {
// The cover is fetched over loopback and its colours worked out on a worker:
// on a loaded machine under the sanitizers that takes seconds, not a frame.
constexpr int kSlowMs = 30000;

using Swatch = std::optional<QColor>;

QImage painted(int w, int h, const std::function<void(QPainter &, int, int)> &paint)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, w, h);
    return image;
}

QImage greyWithRedPatch(int side = 200)
{
    return painted(side, side, [](QPainter &p, int w, int h) {
        p.fillRect(0, 0, w, h, QColor(128, 128, 128));
        p.fillRect(w / 10, h / 10, w * 4 / 10, h * 4 / 10, QColor(220, 20, 30));
    });
}

QImage plainGrey()
{
    return painted(120, 120, [](QPainter &p, int w, int h) { p.fillRect(0, 0, w, h, QColor(90, 90, 90)); });
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor average(const QImage &image)
{
    const QImage one = image.convertToFormat(QImage::Format_ARGB32);
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = one.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

bool near(const Swatch &got, const Swatch &want, int tolerance = 6)
{
    if (!got || !want)
        return got.has_value() == want.has_value();
    return std::abs(got->red() - want->red()) <= tolerance && std::abs(got->green() - want->green()) <= tolerance
           && std::abs(got->blue() - want->blue()) <= tolerance;
}

QString show(const Swatch &c)
{
    return c ? c->name() : QStringLiteral("none");
}

Track coverTrack(qint64 id, std::optional<QString> cover)
{
    Track t = QueueTracks::track(id);
    t.coverUrl = std::move(cover);
    return t;
}

// Turns the event loop until the pool's workers are done and their results
// have been handed back.
void drainWorkers()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestCoverPalette : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { CoverPaletteState::setImageLoader({}); }

    void picksSwatches_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<Swatch>("dominant");
        QTest::addColumn<Swatch>("vibrant");

        QTest::newRow("grey with a small red patch") << greyWithRedPatch() << Swatch(QColor(128, 128, 128)) << Swatch(QColor(220, 20, 30));
        QTest::newRow("navy and orange halves")
            << painted(200, 200,
                       [](QPainter &p, int w, int h) {
                           p.fillRect(0, 0, w * 6 / 10, h, QColor(24, 32, 72));
                           p.fillRect(w * 6 / 10, 0, w - w * 6 / 10, h, QColor(232, 120, 24));
                       })
            << Swatch(QColor(24, 32, 72)) << Swatch(QColor(232, 120, 24));
        QTest::newRow("grey gradient over a green band")
            << painted(200, 200,
                       [](QPainter &p, int w, int h) {
                           QLinearGradient ramp(0, 0, 0, h * 7 / 10);
                           ramp.setColorAt(0, Qt::black);
                           ramp.setColorAt(1, Qt::white);
                           p.fillRect(0, 0, w, h * 7 / 10, ramp);
                           p.fillRect(0, h * 7 / 10, w, h - h * 7 / 10, QColor(30, 200, 60));
                       })
            << Swatch(QColor(30, 200, 60)) << Swatch(QColor(30, 200, 60));
        QTest::newRow("plain grey has no vibrant colour") << plainGrey() << Swatch(QColor(90, 90, 90)) << Swatch();
        QTest::newRow("transparent has nothing") << painted(50, 50, [](QPainter &, int, int) {}) << Swatch() << Swatch();
    }

    void picksSwatches()
    {
        QFETCH(QImage, image);
        QFETCH(Swatch, dominant);
        QFETCH(Swatch, vibrant);
        const CoverPaletteExtractor::Swatches got = CoverPaletteExtractor::extract(image);
        QVERIFY2(near(got.dominant, dominant), qPrintable(show(got.dominant)));
        QVERIFY2(near(got.vibrant, vibrant), qPrintable(show(got.vibrant)));
        // Not an average colour: the mean of a mixed image is neither swatch.
        if (dominant && vibrant && dominant != vibrant) {
            QVERIFY(!near(average(image), dominant, 12));
            QVERIFY(!near(average(image), vibrant, 12));
        }
    }

    void decodesLargeCoversToASmallSample()
    {
        const QByteArray bytes = png(greyWithRedPatch(4000));
        QString error;
        const QImage sample = CoverPaletteExtractor::decodeSample(bytes, &error);
        QVERIFY2(!sample.isNull(), qPrintable(error));
        QVERIFY(sample.width() <= CoverPaletteExtractor::kSampleSide && sample.height() <= CoverPaletteExtractor::kSampleSide);
        QVERIFY(CoverPaletteExtractor::decodeSample("not an image", &error).isNull());
        QVERIFY(!error.isEmpty());
    }

    // Covers served by the backend, as the player moves from track to track.
    void followsThePlayersCover()
    {
        PlayerRig rig;
        QVERIFY(rig.started);
        rig.server->on("GET", "/covers/red.png", FakeResponse::text(png(greyWithRedPatch()), 200, "image/png"));
        rig.server->on("GET", "/covers/grey.png", FakeResponse::text(png(plainGrey()), 200, "image/png"));
        rig.server->on("GET", "/covers/missing.png", FakeResponse::empty(404));
        CoverPaletteState palette(rig.api.get(), rig.player.get());
        QVERIFY(!palette.baseColor() && !palette.lastTrackId());

        // A relative cover URL is loaded from the backend base URL.
        rig.finish(rig.player->playQueue({coverTrack(1, "/covers/red.png")}, "Mix"));
        QTRY_VERIFY_WITH_TIMEOUT(palette.baseColor().has_value(), kSlowMs);
        QVERIFY2(near(palette.baseColor(), QColor(128, 128, 128)), qPrintable(show(palette.baseColor())));
        QVERIFY2(near(palette.accentColor(), QColor(220, 20, 30)), qPrintable(show(palette.accentColor())));
        QCOMPARE(palette.wash().rgb(), palette.baseColor()->rgb());
        QCOMPARE(palette.wash().alphaF(), 0.92f);
        QCOMPARE(palette.lastTrackId(), std::optional<qint64>(1));

        // Notifications for the same track start nothing new.
        const quint64 generation = palette.generation();
        rig.player->notifyListeners();
        rig.finish(rig.player->toggle());
        QCOMPARE(palette.generation(), generation);
        QCOMPARE(rig.server->count("GET", "/covers/red.png"), 1);

        // A cover without vibrant colours: the accent is the base colour.
        rig.finish(rig.player->playQueue({coverTrack(2, "/covers/grey.png")}, "Mix"));
        QTRY_VERIFY_WITH_TIMEOUT(near(palette.baseColor(), QColor(90, 90, 90)), kSlowMs);
        QCOMPARE(palette.accentColor(), palette.baseColor());

        // A cover that cannot be loaded leaves both colours unknown.
        rig.finish(rig.player->playQueue({coverTrack(3, "/covers/missing.png")}, "Mix"));
        QTRY_VERIFY_WITH_TIMEOUT(!palette.baseColor().has_value(), kSlowMs);
        QVERIFY(!palette.accentColor());
        QCOMPARE(palette.wash(), [] { QColor c = QColor::fromRgba(0xFF14101F); c.setAlphaF(0.92f); return c; }());

        // A track without a cover clears the colours at once, loading nothing.
        rig.finish(rig.player->playQueue({coverTrack(1, "/covers/red.png")}, "Mix"));
        QTRY_VERIFY_WITH_TIMEOUT(palette.baseColor().has_value(), kSlowMs);
        rig.server->clearLog();
        rig.finish(rig.player->playQueue({coverTrack(4, std::nullopt)}, "Mix"));
        QVERIFY(!palette.baseColor() && !palette.accentColor());
        QCOMPARE(rig.server->requests().size() - rig.server->count("POST", "/api/play/action"), 0);

        // After dispose the player is no longer followed.
        palette.dispose();
        rig.finish(rig.player->playQueue({coverTrack(5, "/covers/red.png")}, "Mix"));
        QCOMPARE(palette.lastTrackId(), std::optional<qint64>(4));
    }

    // The first cover's image arrives after the second one's: the older
    // result never replaces the newer track's colours.
    void dropsStaleExtractions()
    {
        QHash<QString, Completer<QImage>> held;
        QHash<QString, QImage> images{{"http://covers/a.png", greyWithRedPatch()}, {"http://covers/b.png", plainGrey()}};
        CoverPaletteState::setImageLoader([&held](QString url) -> QCoro::Task<QImage> {
            Completer<QImage> gate;
            held.insert(url, gate);
            co_return co_await gate.future();
        });
        PlayerRig rig;
        CoverPaletteState palette(rig.api.get(), rig.player.get());
        rig.finish(rig.player->playQueue({coverTrack(1, "http://covers/a.png"), coverTrack(2, "http://covers/b.png")}, "Mix"));
        rig.finish(rig.player->skip());
        QCOMPARE(palette.lastTrackId(), std::optional<qint64>(2));
        QCOMPARE(held.size(), 2);

        held["http://covers/b.png"].complete(images["http://covers/b.png"]);
        // The colours are counted on a worker. A worker that is done before
        // the result is awaited hands it over at once, so whether they are
        // there before the workers are drained depends on timing.
        drainWorkers();
        QVERIFY(near(palette.baseColor(), QColor(90, 90, 90)));

        int notified = 0;
        connect(&palette, &Observable::changed, this, [&notified] { ++notified; });
        held["http://covers/a.png"].complete(images["http://covers/a.png"]);
        drainWorkers();
        QVERIFY2(near(palette.baseColor(), QColor(90, 90, 90)), qPrintable(show(palette.baseColor())));
        QCOMPARE(palette.accentColor(), palette.baseColor());
        QCOMPARE(notified, 0);
    }

    // A 4000 × 4000 cover is decoded at a small size and counted on a worker.
    void largeCoverStaysOffTheUiThread()
    {
        PlayerRig rig;
        QVERIFY(rig.started);
        rig.server->on("GET", "/covers/big.png", FakeResponse::text(png(greyWithRedPatch(4000)), 200, "image/png"));
        CoverPaletteState palette(rig.api.get(), rig.player.get());
        rig.finish(rig.player->playQueue({coverTrack(7, rig.base() + "/covers/big.png")}, "Mix"));
        QTRY_VERIFY_WITH_TIMEOUT(palette.baseColor().has_value(), kSlowMs);
        QVERIFY(near(palette.baseColor(), QColor(128, 128, 128)));
        QVERIFY(near(palette.accentColor(), QColor(220, 20, 30)));
    }

    // Destroyed while its cover is still on the way: the result is dropped.
    void outlivedExtractionIsHarmless()
    {
        Completer<QImage> gate;
        auto asked = std::make_shared<int>(0);
        CoverPaletteState::setImageLoader([gate, asked](QString) -> QCoro::Task<QImage> {
            ++*asked;
            co_return co_await gate.future();
        });
        PlayerRig rig;
        auto palette = std::make_unique<CoverPaletteState>(rig.api.get(), rig.player.get());
        rig.finish(rig.player->playQueue({coverTrack(1, "http://covers/a.png")}, "Mix"));
        QCOMPARE(*asked, 1); // the cover is on the way
        palette.reset();
        gate.complete(greyWithRedPatch());
        drainWorkers();
    }
};

QTEST_GUILESS_MAIN(TestCoverPalette)
#include "test_cover_palette.moc"
