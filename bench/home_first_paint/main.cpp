// home_first_paint: how long a switch to the Home tab takes until Home is
// painted with its stations. The app shell builds a tab's screen anew on each
// switch, so every run builds a HomeScreen into a shown 1280×800 window (the
// previous one is deleted first, as the shell does) and stops the clock at the
// first paint of a station tile: the station list asked for, received, read
// and laid out. The backend is the fake one on loopback, in its own thread,
// answering with a realistic station list (names, descriptions, genres,
// collections, cover URLs; the covers themselves are small JPEGs). One warm-up
// run first (connection, image cache, fonts). Printed: each run, the median of
// the runs, and the median of the time until the list had arrived. Target:
// under 50 ms.
//
//   home_first_paint [--runs N] [--stations N]
//   (QT_QPA_PLATFORM=offscreen, or an X display)
#include "backend_thread.h"
#include "bench_figures.h"
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/browse/home_channels.h"
#include "ui/browse/home_screen.h"
#include "ui/browse/home_station_tile.h"
#include "ui/kit/image_cache.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {
struct Options {
    int runs = 20;
    int stations = 36;
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--runs"))
            o.runs = qMax(1, value.toInt());
        else if (name == QLatin1String("--stations"))
            o.stations = qMax(1, value.toInt());
    }
    return o;
}

QJsonArray stationList(int count)
{
    static const char *const genres[] = {"Lo-fi", "Jazz", "Ambient", "Synthwave", "Indie", "Classical", "House", "Folk"};
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        QJsonObject m{{"id", i},
                      {"slug", QStringLiteral("station-%1").arg(i)},
                      {"name", QStringLiteral("Station %1 — %2 nights").arg(i).arg(QString::fromLatin1(genres[i % 8]))},
                      {"description", QStringLiteral("Hand-picked %1 for long evenings, refreshed every hour by the curators.")
                                          .arg(QString::fromLatin1(genres[i % 8]).toLower())},
                      {"cover_url", QStringLiteral("/media/covers/station-%1.jpg").arg(i)}};
        if (i % 3 != 0)
            m.insert("genre", QString::fromLatin1(genres[i % 8]));
        if (i % 4 == 0)
            m.insert("collection", QStringLiteral("Collection %1").arg(i / 4));
        list.append(m);
    }
    return list;
}

QByteArray coverJpeg()
{
    QImage image(240, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x / 2, 20 + y / 3, 90 + (x + y) / 6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Notes the first paint of a station tile.
class TilePaintProbe : public QObject {
public:
    explicit TilePaintProbe(const QElapsedTimer &clock) : m_clock(clock) {}
    bool painted = false;
    double atMs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && qobject_cast<StationTile *>(watched)) {
            painted = true;
            atMs = double(m_clock.nsecsElapsed()) / 1e6;
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

struct RunFigures {
    double listMs = -1;
    double paintMs = -1;
};

RunFigures runOnce(QWidget *window, QPointer<HomeScreen> &screen)
{
    QElapsedTimer clock;
    TilePaintProbe probe(clock);
    qApp->installEventFilter(&probe);
    RunFigures r;
    clock.start();
    // The switch: the old screen goes, a new one is built and shown.
    delete screen;
    screen = new HomeScreen(window);
    QObject::connect(screen->channels(), &HomeChannels::changed, screen, [&r, &clock, s = screen.data()]() {
        if (r.listMs < 0 && s->channels()->status() != HomeChannels::Status::Pending)
            r.listMs = double(clock.nsecsElapsed()) / 1e6;
    });
    window->layout()->addWidget(screen);
    screen->show();
    while (!probe.painted && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    r.paintMs = probe.atMs;
    qApp->removeEventFilter(&probe);
    // Let covers and late events settle outside the measured time.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 150)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const Options o = parse(app.arguments());

    TestEnvironment env;
    BackendThread backend;
    const quint16 port = backend.start([stations = o.stations](FakeBackend &server) {
        server.on("GET", "/api/channels", FakeResponse::json(stationList(stations)));
        server.on("GET", "/media/covers/*", FakeResponse::text(coverJpeg(), 200, "image/jpeg"));
    });
    if (port == 0) {
        out << "home_first_paint: cannot listen on loopback\n";
        return 1;
    }
    ApiClient api(QStringLiteral("http://127.0.0.1:%1").arg(port));
    LocaleState locale(DeviceLocale{[](const QString &) { return std::optional<QString>(); }, []() { return QStringLiteral("en"); }});
    ImageCache images(env.path(QStringLiteral("images")));
    ImageCache::setInstance(&images);
    AppScope scope;
    scope.provide<ApiClient>(&api);
    scope.provide<LocaleState>(&locale);
    AppScope::setCurrent(&scope);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();

    QPointer<HomeScreen> screen;
    const RunFigures warm = runOnce(&window, screen);
    QList<RunFigures> runs;
    for (int i = 0; i < o.runs; ++i)
        runs.append(runOnce(&window, screen));
    delete screen;

    QList<double> lists;
    QList<double> paints;
    int missed = 0;
    for (const RunFigures &r : runs) {
        lists.append(r.listMs);
        if (r.paintMs < 0)
            ++missed;
        else
            paints.append(r.paintMs);
    }
    out << "home_first_paint: " << o.runs << " tab switches to Home, " << o.stations << " stations, window 1280x800 ("
        << QGuiApplication::platformName() << "), backend in-process fake on loopback (own thread)\n";
    out << QStringLiteral("  warm-up run: list read %1 ms, painted %2 ms\n").arg(warm.listMs, 0, 'f', 2).arg(warm.paintMs, 0, 'f', 2);
    for (int i = 0; i < runs.size(); ++i)
        out << QStringLiteral("  run %1: list read %2 ms, painted %3 ms\n")
                   .arg(i + 1)
                   .arg(runs.at(i).listMs, 0, 'f', 2)
                   .arg(runs.at(i).paintMs, 0, 'f', 2);
    out << QStringLiteral("  median: list arrived %1 ms, Home painted with its stations %2 ms (target < 50 ms)%3\n")
               .arg(BenchFigures::median(lists), 0, 'f', 2)
               .arg(BenchFigures::median(paints), 0, 'f', 2)
               .arg(missed ? QStringLiteral("; %1 runs never painted").arg(missed) : QString());
    ImageCache::setInstance(nullptr);
    AppScope::setCurrent(nullptr);
    return missed ? 1 : 0;
}
