// search_typing: how the UI thread holds up while a fast typist types into
// the search page. A SearchScreen fills a 1280×800 window; keystrokes arrive
// one every 30-60 ms of real time (every 50th is Enter, which runs a search),
// and each one asks the backend for suggestions. A 1 ms precise timer on the
// UI thread records the gaps between its ticks: a gap well over 1 ms is time
// the thread spent elsewhere (a keystroke, a reply being read and shown, a
// paint). Printed per run and as the median of the runs: the median gap, the
// 99th percentile, the worst gap, the worst gap during which a suggestion
// reply was handled, the number of gaps over 16 ms, and how many suggestion
// replies were shown and how many were dropped as stale.
//
// By default the backend is the fake one, in its own thread, answering
// suggestions (12 rows) after 20-120 ms, so replies overtake each other, and
// searches with 40 songs, 8 artists and 6 albums. --base points it at a
// running development backend instead.
//
//   search_typing [--base URL] [--keys N] [--runs N] [--min-ms N] [--max-ms N]
//   (QT_QPA_PLATFORM=offscreen, or an X display)
#include "backend_thread.h"
#include "bench_figures.h"
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/browse/search_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
struct Options {
    QString base;
    int keys = 200;
    int runs = 3;
    int minMs = 30;
    int maxMs = 60;
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--base"))
            o.base = value;
        else if (name == QLatin1String("--keys"))
            o.keys = qMax(1, value.toInt());
        else if (name == QLatin1String("--runs"))
            o.runs = qMax(1, value.toInt());
        else if (name == QLatin1String("--min-ms"))
            o.minMs = qMax(1, value.toInt());
        else if (name == QLatin1String("--max-ms"))
            o.maxMs = qMax(1, value.toInt());
    }
    o.maxMs = qMax(o.maxMs, o.minMs);
    return o;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype i = qBound<qsizetype>(0, qsizetype(p * double(values.size() - 1) + 0.5), values.size() - 1);
    return values.at(i);
}

QJsonObject suggestReply(const QString &q)
{
    QJsonArray rows;
    for (int i = 0; i < 12; ++i) {
        const bool artist = i % 4 == 0;
        rows.append(QJsonObject{{"kind", artist ? "artist" : "track"},
                                {"text", QStringLiteral("%1 %2 — a longer title to read").arg(q).arg(i)},
                                {"sub", artist ? QString() : QStringLiteral("Some Artist %1 · Album %1").arg(i)},
                                {"id", 1000 + i}});
    }
    return QJsonObject{{"suggestions", rows}};
}

QJsonObject searchReply()
{
    QJsonArray tracks;
    for (int i = 1; i <= 40; ++i)
        tracks.append(QJsonObject{{"id", i}, {"title", QStringLiteral("Song %1").arg(i)}, {"artist_name", QStringLiteral("Artist %1").arg(i % 9)},
                                  {"audio_url", QStringLiteral("/media/audio/%1.mp3").arg(i)}, {"cover_url", QStringLiteral("/media/covers/%1.jpg").arg(i)},
                                  {"duration_sec", 180 + i}, {"album_title", QStringLiteral("Album %1").arg(i % 6)}, {"album_id", i % 6 + 1}});
    QJsonArray artists;
    for (int i = 0; i < 8; ++i)
        artists.append(QJsonObject{{"name", QStringLiteral("Artist %1").arg(i)}, {"mbid", QStringLiteral("mb-%1").arg(i)}});
    QJsonArray albums;
    for (int i = 0; i < 6; ++i)
        albums.append(QJsonObject{{"id", i + 1}, {"title", QStringLiteral("Album %1").arg(i)}, {"owner_username", QStringLiteral("owner%1").arg(i)}});
    return QJsonObject{{"tracks", tracks}, {"artists", artists}, {"albums", albums}};
}

struct RunFigures {
    double medianGap = 0;
    double p99Gap = 0;
    double worstGap = 0;
    double worstReplyGap = 0;
    int over16 = 0;
    int applied = 0;
    int dropped = 0;
    int searches = 0;
};

RunFigures runOnce(const Options &o)
{
    auto *page = new SearchScreen();
    page->resize(1280, 800);
    page->show();
    QApplication::processEvents();

    const QString phrase = QStringLiteral("midnight city lights and slow rain over the harbour ");
    int typed = 0;
    int searches = 0;
    bool done = false;
    QList<double> gaps;
    QList<double> replyGaps;
    gaps.reserve(o.keys * 60);

    // The probe: a 1 ms tick; a gap is the time since the previous one.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    int lastReplies = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        const double gap = double(now - last) / 1e6;
        last = now;
        gaps.append(gap);
        const int replies = page->suggestionRepliesApplied() + page->suggestionRepliesDropped();
        if (replies != lastReplies)
            replyGaps.append(gap);
        lastReplies = replies;
    });

    // The typist.
    QTimer typist;
    typist.setSingleShot(true);
    QObject::connect(&typist, &QTimer::timeout, [&]() {
        QLineEdit *field = page->field();
        if (typed > 0 && typed % 50 == 0) {
            QTest::keyClick(field, Qt::Key_Return);
            ++searches;
        } else if (field->text().size() > 28) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClick(field, phrase.at(typed % phrase.size()).toLatin1());
        }
        ++typed;
        if (typed >= o.keys) {
            done = true;
            return;
        }
        typist.start(o.minMs + int(QRandomGenerator::global()->bounded(o.maxMs - o.minMs + 1)));
    });

    probe.start();
    last = clock.nsecsElapsed();
    typist.start(o.minMs);
    QElapsedTimer wall;
    wall.start();
    while (!done && wall.elapsed() < qint64(o.keys) * o.maxMs * 4)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Let the last replies arrive (still measured).
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 600)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    probe.stop();

    RunFigures r;
    r.medianGap = BenchFigures::median(gaps);
    r.p99Gap = percentile(gaps, 0.99);
    r.worstGap = gaps.isEmpty() ? 0 : *std::max_element(gaps.cbegin(), gaps.cend());
    r.worstReplyGap = replyGaps.isEmpty() ? 0 : *std::max_element(replyGaps.cbegin(), replyGaps.cend());
    r.over16 = int(std::count_if(gaps.cbegin(), gaps.cend(), [](double g) { return g > 16.0; }));
    r.applied = page->suggestionRepliesApplied();
    r.dropped = page->suggestionRepliesDropped();
    r.searches = searches;
    delete page;
    QApplication::processEvents();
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
    QString base = o.base;
    if (base.isEmpty()) {
        const quint16 port = backend.start([](FakeBackend &server) {
            server.on("GET", "/api/discover/suggest", [](const RecordedRequest &r) {
                FakeResponse reply = FakeResponse::json(suggestReply(r.queryValue(QStringLiteral("q"))));
                reply.delayMs = 20 + int(QRandomGenerator::global()->bounded(100));
                return reply;
            });
            FakeResponse search = FakeResponse::json(searchReply());
            search.delayMs = 150;
            server.on("GET", "/api/discover/search", search);
            server.on("POST", "/api/discover/hit", FakeResponse::json(QJsonObject{{"ok", true}}));
            server.on("GET", "/api/musicbrainz/artists/search", FakeResponse::json(QJsonObject{{"artists", QJsonArray()}}));
        });
        if (port == 0) {
            out << "search_typing: cannot listen on loopback\n";
            return 1;
        }
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    ApiClient api(base);
    LocaleState locale(DeviceLocale{[](const QString &) { return std::optional<QString>(); }, []() { return QStringLiteral("en"); }});
    AppScope scope;
    scope.provide<ApiClient>(&api);
    scope.provide<LocaleState>(&locale);
    AppScope::setCurrent(&scope);

    QList<RunFigures> runs;
    for (int i = 0; i < o.runs; ++i)
        runs.append(runOnce(o));

    auto medianOf = [&runs](auto field) {
        QList<double> values;
        for (const RunFigures &r : runs)
            values.append(double(field(r)));
        return BenchFigures::median(values);
    };
    out << "search_typing: " << o.keys << " keystrokes, one every " << o.minMs << "-" << o.maxMs << " ms, x " << o.runs
        << " runs, window 1280x800 (" << QGuiApplication::platformName() << "), backend "
        << (o.base.isEmpty() ? QStringLiteral("in-process fake (own thread)") : o.base) << "\n";
    for (int i = 0; i < runs.size(); ++i) {
        const RunFigures &r = runs.at(i);
        out << QStringLiteral("  run %1: gap median %2 ms, p99 %3 ms, worst %4 ms, worst with a reply %5 ms, gaps >16 ms %6; "
                              "suggestions applied %7, dropped %8; searches %9\n")
                   .arg(i + 1)
                   .arg(r.medianGap, 0, 'f', 2)
                   .arg(r.p99Gap, 0, 'f', 2)
                   .arg(r.worstGap, 0, 'f', 2)
                   .arg(r.worstReplyGap, 0, 'f', 2)
                   .arg(r.over16)
                   .arg(r.applied)
                   .arg(r.dropped)
                   .arg(r.searches);
    }
    out << QStringLiteral("  median of runs: gap median %1 ms, p99 %2 ms, worst %3 ms, worst with a reply %4 ms, gaps >16 ms %5; "
                          "suggestions applied %6, dropped %7\n")
               .arg(medianOf([](const RunFigures &r) { return r.medianGap; }), 0, 'f', 2)
               .arg(medianOf([](const RunFigures &r) { return r.p99Gap; }), 0, 'f', 2)
               .arg(medianOf([](const RunFigures &r) { return r.worstGap; }), 0, 'f', 2)
               .arg(medianOf([](const RunFigures &r) { return r.worstReplyGap; }), 0, 'f', 2)
               .arg(medianOf([](const RunFigures &r) { return r.over16; }))
               .arg(medianOf([](const RunFigures &r) { return r.applied; }))
               .arg(medianOf([](const RunFigures &r) { return r.dropped; }));
    AppScope::setCurrent(nullptr);
    return 0;
}
