// ui_frame: what one position update of the cloud player costs on screen.
// The now-playing screen and the mini player (in a stand-in for the app
// shell) each fill a 1280×800 window; the player runs a 20-track queue with
// covers on a scripted engine. For 1,000 position updates the program times,
// per update, the update and the paint it causes in both windows:
//   position  — the position event alone (the seek bar and the rail repaint),
//   rebuild   — the position event plus a full rebuild of both views (as a
//               notification of the player would cause), then the paint.
// Each figure is the median over the updates of 5 runs (the median run
// printed), with the 95th percentile beside it.
//
//   ui_frame            (QT_QPA_PLATFORM=offscreen, or an X display)
#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "platform/app_scope.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "test_environment.h"
#include "ui/kit/fonts.h"
#include "ui/kit/image_cache.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/player/player_screen.h"
#include "ui/player/mini_player.h"
#include "bench_figures.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

using BenchFigures::PaintCounter;

namespace {
constexpr int kUpdates = 1000;
constexpr int kRuns = 5;

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype i = qBound<qsizetype>(0, qsizetype(p * double(values.size() - 1) + 0.5), values.size() - 1);
    return values.at(i);
}

QByteArray coverPng(int hue)
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 600);
    g.setColorAt(0, QColor::fromHsv(hue, 200, 230));
    g.setColorAt(1, QColor::fromHsv((hue + 80) % 360, 220, 90));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    Fonts::load();
    TestEnvironment env;

    FakeBackend server;
    server.on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
    server.on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray()}}));
    for (int i = 0; i < 4; ++i)
        server.on("GET", QStringLiteral("/media/covers/%1.png").arg(i), FakeResponse::text(coverPng(i * 70), 200, "image/png"));
    if (server.start() == 0) {
        out << "ui_frame: cannot listen on loopback\n";
        return 1;
    }
    ApiClient api(server.baseUrl());
    FakeOfflineState offline(&api);
    auto engineOwner = std::make_unique<FakeAudioEngine>();
    FakeAudioEngine *engine = engineOwner.get();
    PlayerState player(&api, &offline, std::move(engineOwner));
    LocalPlayerState local;
    EcoState eco(&player);
    CoverPaletteState palette(&api, &player);
    FavoriteState favorites(&api);
    LocaleState locale(DeviceLocale{[](const QString &) { return std::optional<QString>(); }, []() { return QStringLiteral("en"); }});
    ImageCache images(env.path(QStringLiteral("images")));
    ImageCache::setInstance(&images);
    ClmColors::bind(QStringLiteral("dark"));

    AppScope scope;
    scope.provide<ApiClient>(&api);
    scope.provide<FavoriteState>(&favorites);
    scope.provide<LocaleState>(&locale);
    scope.provide<OfflineState>(&offline);
    scope.provide<PlayerState>(&player);
    scope.provide<LocalPlayerState>(&local);
    scope.provide<EcoState>(&eco);
    scope.provide<CoverPaletteState>(&palette);
    AppScope::setCurrent(&scope);

    QList<Track> queue;
    for (int i = 0; i < 20; ++i) {
        Track t;
        t.id = i + 1;
        t.title = QStringLiteral("Track number %1 of the bench queue").arg(i + 1);
        t.artistName = QStringLiteral("Bench Artist");
        t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(i + 1);
        t.coverUrl = QStringLiteral("/media/covers/%1.png").arg(i % 4);
        t.durationSec = 245;
        queue.append(t);
    }
    bool started = false;
    [](PlayerState *player, QList<Track> queue, bool *done) -> QCoro::Task<> {
        co_await player->playQueue(queue, QStringLiteral("Bench"), false, 3);
        *done = true;
    }(&player, queue, &started);
    QElapsedTimer wait;
    wait.start();
    while (!started && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!started) {
        out << "ui_frame: the queue did not start\n";
        return 1;
    }
    engine->setDuration(245000);

    // Window 1: the now-playing screen on a navigator.
    Navigator playerWindow;
    playerWindow.setAnimationsEnabled(false);
    playerWindow.resize(1280, 800);
    playerWindow.setHome(new QWidget());
    playerWindow.show();
    PlayerScreen *screen = PlayerScreen::open(&playerWindow);

    // Window 2: a stand-in shell with the mini player at its foot.
    Navigator shellWindow;
    shellWindow.setAnimationsEnabled(false);
    shellWindow.resize(1280, 800);
    auto *shell = new QWidget();
    auto *column = new QVBoxLayout(shell);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto *mini = new MiniPlayer(&shellWindow, shell);
    column->addWidget(mini);
    shellWindow.setHome(shell);
    shellWindow.show();
    spin(1500); // covers load, pages settle

    auto visibleChild = [](QWidget *root, const QString &name) -> QWidget * {
        for (QWidget *w : root->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    QWidget *seekBar = visibleChild(screen, QStringLiteral("seekBar"));
    QWidget *rail = visibleChild(mini, QStringLiteral("progressRail"));
    if (!seekBar || !rail) {
        out << "ui_frame: the views are not shown (seek bar " << (seekBar != nullptr) << ", rail " << (rail != nullptr) << ")\n";
        return 1;
    }
    PaintCounter seekPaints;
    PaintCounter railPaints;
    seekBar->installEventFilter(&seekPaints);
    rail->installEventFilter(&railPaints);

    auto paintNow = [&]() {
        // Deliver the pending update requests: both windows paint now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    };

    auto runOnce = [&](bool rebuild, qint64 &position) {
        QList<double> times;
        times.reserve(kUpdates);
        QElapsedTimer t;
        for (int i = 0; i < kUpdates; ++i) {
            position += 250; // a quarter second per update, wrapping at the end
            if (position >= 245000)
                position = 0;
            t.start();
            engine->setPosition(position);
            if (rebuild)
                Restyle::announce(); // both views re-label and re-colour in place
            paintNow();
            times.append(double(t.nsecsElapsed()) / 1e6);
        }
        return times;
    };

    struct Figure {
        QString name;
        bool rebuild;
        QList<double> medians;
        QList<double> p95s;
    };
    QList<Figure> figures{{QStringLiteral("position"), false, {}, {}}, {QStringLiteral("rebuild"), true, {}, {}}};
    qint64 position = 0;
    runOnce(false, position); // warm-up
    runOnce(true, position);
    int paintsBefore = seekPaints.paints;
    int railBefore = railPaints.paints;
    for (int run = 0; run < kRuns; ++run) {
        for (Figure &f : figures) {
            const QList<double> times = runOnce(f.rebuild, position);
            f.medians.append(percentile(times, 0.5));
            f.p95s.append(percentile(times, 0.95));
        }
    }
    const int updates = kUpdates * kRuns * int(figures.size());
    out << "ui_frame: " << kUpdates << " position updates x " << kRuns << " runs, windows 1280x800 ("
        << QGuiApplication::platformName() << ")\n";
    out << "  paints: seek bar " << (seekPaints.paints - paintsBefore) << ", rail " << (railPaints.paints - railBefore)
        << " for " << updates << " updates\n";
    for (const Figure &f : figures) {
        out << QStringLiteral("  %1: median %2 ms per update (p95 %3 ms)")
                   .arg(f.name, -9)
                   .arg(QString::number(percentile(f.medians, 0.5), 'f', 3))
                   .arg(QString::number(percentile(f.p95s, 0.5), 'f', 3))
            << "  [runs:";
        for (double m : f.medians)
            out << ' ' << QString::number(m, 'f', 3);
        out << "]\n";
    }
    out.flush();
    AppScope::setCurrent(nullptr);
    ImageCache::setInstance(nullptr);
    return 0;
}
