// queue_scale: the queue editor (QueueScreen) over long queues. For each
// queue length the cloud player (the real PlayerState on the fake audio
// engine, play reports answered by a fake backend on loopback) plays a queue
// of that many tracks from its middle, and the program times, on a navigator
// window of 1280x800:
//   open     — construct the editor, push it and deliver its first paint;
//   enqueue  — PlayerState::enqueue of one track with the editor open and
//              scrolled to the current entry (the new row appears on screen),
//              until the editor has followed the notification and repainted;
//   persist  — the event-loop turns after an enqueue or a shuffle switch,
//              where the player stores its session snapshot and the
//              preferences file is written (not the editor's cost);
//   shuffle  — PlayerState::setShuffle (toggled) with the editor open;
//   move     — PlayerState::reorderQueue of the first entry to the end and
//              back (every row on screen shifts) with the editor open.
// Beside enqueue, shuffle and move, the same operation with no editor open
// (the player's own cost) is the baseline. Each figure is the median of the
// runs.
//
//   queue_scale [--tracks 1000,10000,50000] [--runs 7]
//   (QT_QPA_PLATFORM=offscreen, or an X display)
#include "domain/api/api_client.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "test_environment.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/queue_screen.h"
#include "bench_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <functional>

using BenchFigures::median;
using BenchFigures::PaintCounter;

namespace {

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 3 : 1); }

Track benchTrack(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Track number %1 of the bench queue").arg(id);
    t.artistName = QStringLiteral("Bench Artist %1").arg(id % 97);
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 245;
    return t;
}

// Delivers the window's pending update requests: it paints now. (Only the
// window's: QSettings schedules its file write with an update request too.)
void paintNow(QWidget *window)
{
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateLater);
}

// Runs what the last operation left for the next event-loop turns (the
// session snapshot, the preferences file write) without waiting for more.
double drain()
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// Lets queued work (zero-delay timers, replies, deferred deletes) run.
void settle(int ms = 20)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

QList<int> parseTracks(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n > 0)
            out.append(n);
    }
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QList<int> lengths{1000, 10000, 50000};
    int runs = 7;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--tracks"))
            lengths = parseTracks(args.at(++i));
        else if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(++i).toInt());
    }
    if (lengths.isEmpty()) {
        out << "queue_scale: --tracks wants lengths like 1000,10000\n";
        return 2;
    }
    Fonts::load();
    TestEnvironment env;
    FakeBackend server;
    server.on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
    if (server.start() == 0) {
        out << "queue_scale: cannot listen on loopback\n";
        return 1;
    }
    ApiClient api(server.baseUrl());
    FakeOfflineState offline(&api);
    PlayerState player(&api, &offline, std::make_unique<FakeAudioEngine>());
    ClmColors::bind(QStringLiteral("dark"));
    AppScope scope;
    scope.provide<ApiClient>(&api);
    scope.provide<OfflineState>(&offline);
    scope.provide<PlayerState>(&player);
    AppScope::setCurrent(&scope);

    Navigator window;
    window.setAnimationsEnabled(false);
    window.resize(1280, 800);
    window.setHome(new QWidget());
    window.show();
    settle(100);

    out << "queue_scale: the queue editor over long queues, " << runs << " runs each, window 1280x800 ("
        << QGuiApplication::platformName() << "); medians in ms\n";
    out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
               .arg(QStringLiteral("tracks"), 7)
               .arg(QStringLiteral("open"), 9)
               .arg(QStringLiteral("enqueue"), 9)
               .arg(QStringLiteral("(player)"), 9)
               .arg(QStringLiteral("(persist)"), 9)
               .arg(QStringLiteral("shuffle"), 9)
               .arg(QStringLiteral("(player)"), 9)
               .arg(QStringLiteral("(persist)"), 9)
               .arg(QStringLiteral("move"), 9)
               .arg(QStringLiteral("(player)"), 9);
    out.flush();

    qint64 nextId = 1;
    for (int length : std::as_const(lengths)) {
        QList<Track> tracks;
        tracks.reserve(length);
        for (int i = 0; i < length; ++i)
            tracks.append(benchTrack(nextId++));
        bool started = false;
        [](PlayerState *p, QList<Track> queue, int start, bool *done) -> QCoro::Task<> {
            co_await p->playQueue(std::move(queue), QStringLiteral("Bench"), false, start);
            *done = true;
        }(&player, tracks, length / 2, &started);
        QElapsedTimer wait;
        wait.start();
        while (!started && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!started) {
            out << "queue_scale: the queue of " << length << " did not start\n";
            return 1;
        }
        settle(50);
        tracks.clear();

        QList<double> open, enqueue, snapshot, shuffle, shufflePersist, move, enqueueAlone, shuffleAlone, moveAlone;
        // The player's own cost, with no editor open.
        for (int run = 0; run < runs; ++run) {
            enqueueAlone.append(timed([&]() { player.enqueue(benchTrack(nextId++)); }));
            settle(5);
            shuffleAlone.append(timed([&]() { player.setShuffle(!player.shuffleOn()); }));
            moveAlone.append(timed([&]() {
                player.reorderQueue(0, int(player.queue().size()) - 1);
                player.reorderQueue(int(player.queue().size()) - 1, 0);
            }) / 2);
            settle(5);
        }
        for (int run = 0; run < runs; ++run) {
            PaintCounter paints;
            QPointer<QueueScreen> screen;
            open.append(timed([&]() {
                screen = new QueueScreen();
                screen->list()->viewport()->installEventFilter(&paints);
                fireAndForget(window.push(screen));
                for (int i = 0; i < 100 && paints.paints == 0; ++i) {
                    paintNow(&window);
                    if (paints.paints == 0)
                        QCoreApplication::processEvents();
                }
            }));
            if (paints.paints == 0) {
                out << "queue_scale: the editor did not paint\n";
                return 1;
            }
            // The current entry on screen: the enqueued row appears below it,
            // so the rows under it shift on screen.
            VirtualList *list = screen->list();
            list->verticalScrollBar()->setValue((player.currentIndex() - 3) * list->rowHeight());
            settle(10);
            // Enqueue, then the event-loop turns that store the snapshot.
            enqueue.append(timed([&]() {
                player.enqueue(benchTrack(nextId++));
                paintNow(&window);
            }));
            snapshot.append(drain());
            settle(5);
            shuffle.append(timed([&]() {
                player.setShuffle(!player.shuffleOn());
                paintNow(&window);
            }));
            shufflePersist.append(drain());
            settle(5);
            move.append(timed([&]() {
                player.reorderQueue(0, int(player.queue().size()) - 1);
                paintNow(&window);
                player.reorderQueue(int(player.queue().size()) - 1, 0);
                paintNow(&window);
            }) / 2);
            Navigator::popFrom(screen);
            settle(10);
            if (screen) {
                screen->list()->viewport()->removeEventFilter(&paints);
                delete screen.data();
            }
            settle(5);
        }
        out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                   .arg(length, 7)
                   .arg(ms(median(open)), 9)
                   .arg(ms(median(enqueue)), 9)
                   .arg(ms(median(enqueueAlone)), 9)
                   .arg(ms(median(snapshot)), 9)
                   .arg(ms(median(shuffle)), 9)
                   .arg(ms(median(shuffleAlone)), 9)
                   .arg(ms(median(shufflePersist)), 9)
                   .arg(ms(median(move)), 9)
                   .arg(ms(median(moveAlone)), 9);
        out.flush();
    }
    out << "  (player): the same operation with no editor open (no paint, no persisting)\n"
           "  (persist): the event-loop turns after it with the editor open: the deferred session snapshot\n"
           "             and the preferences file write (not the editor's work)\n";
    AppScope::setCurrent(nullptr);
    return 0;
}
