// local_list: the Local tab's library page over a library of 20,000 files
// (every third a video), in a 1280×800 window. The program times:
//   filter — from setFilter (audio <-> all, as a press on the filter does)
//            to the list painted again with the new rows,
//   scroll — one page of scrolling down the list, up to the repaint.
// Each figure is the median over the steps of several runs (the median run
// printed); targets: filter under 16 ms, scroll under 8 ms.
//
//   local_list [--items N] [--runs N] [--steps N]   (QT_QPA_PLATFORM=offscreen, or an X display)
#include "bench_figures.h"
#include "domain/local/local_library_cache.h"
#include "platform/app_scope.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/virtual_list.h"
#include "ui/local/local_media_model.h"
#include "ui/local/local_media_screen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextStream>

using BenchFigures::PaintCounter;

namespace {
// Fills a folder with empty media files, writes them to the library cache, lets the library load
// from it and then times steps on the real screen. Each step changes the filter or the scroll bar
// and has paintNow() deliver the pending layout and paint events at once, so the clock covers the
// repaint without a wait for the event loop. A paint counter on the list's viewport tells whether
// the step painted. Option values below 1 become 1; a missing value gives the default.
int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? qMax(1, args.at(i + 1).toInt()) : fallback;
}

// Empty files under `root` (the cache shows only files that still exist).
QList<LocalMediaItem> makeItems(const QString &root, int count)
{
    static const char *const kAudio[] = {"mp3", "flac", "ogg", "m4a", "opus"};
    QList<LocalMediaItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Indices 0, 3, 6 and so on are videos: 6,667 of 20,000, leaving 13,333 audio files. As 3
        // and 5 share no factor, the audio files still use all five extensions.
        const bool video = i % 3 == 0;
        const QString ext = video ? QStringLiteral("mkv") : QString::fromLatin1(kAudio[i % 5]);
        const QString folder = QStringLiteral("%1/Artist %2").arg(root).arg(i % 211);
        QDir().mkpath(folder);
        // The index is padded to five digits and keeps names unique: item 212 becomes "Artist
        // 1/Artist 1 - Track 00212 of the bench library.ogg".
        const QString path =
            QStringLiteral("%1/Artist %2 - Track %3 of the bench library.%4").arg(folder).arg(i % 211).arg(i, 5, 10, QLatin1Char('0')).arg(ext);
        QFile file(path);
        // Opening for writing creates the file. A failure gives an empty list, which main()
        // catches by comparing sizes.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        items << LocalMediaItem::fromPath(path, root);
    }
    std::sort(items.begin(), items.end(), [](const LocalMediaItem &a, const LocalMediaItem &b) { return a.title < b.title; });
    return items;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Delivers what a change left pending (layout, then the paint) now.
void paintNow()
{
    // Layout goes first, so that the paint works with the new geometry. A null receiver means all
    // objects of this thread, and naming the types keeps other posted events out of these calls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

QString ms(double value) { return QString::number(value, 'f', 3); }
} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const int count = option(args, QStringLiteral("--items"), 20000);
    const int runs = option(args, QStringLiteral("--runs"), 5);
    const int steps = option(args, QStringLiteral("--steps"), 40);
    Fonts::load();
    TestEnvironment env;
    ClmColors::bind(QStringLiteral("dark"));

    // The library is shown from its cache file, as at a launch.
    const QList<LocalMediaItem> items = makeItems(env.path(QStringLiteral("media")), count);
    if (items.size() != count) {
        out << "local_list: cannot make the media files\n";
        return 1;
    }
    const QString cache = LocalLibraryCache::path();
    QDir().mkpath(QFileInfo(cache).path());
    if (!LocalLibraryCache::write(cache, LocalLibraryCache::encode(items), LocalLibraryCache::nextSequence())) {
        out << "local_list: cannot write the library cache\n";
        return 1;
    }
    LocaleState locale(DeviceLocale{[](const QString &) { return std::optional<QString>(); }, []() { return QStringLiteral("en"); }});
    LocalLibraryState library;
    LocalPlayerState player;
    bool loaded = false;
    // The lambda captures nothing and takes pointers as parameters: these are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda once the coroutine
    // is suspended.
    [](LocalLibraryState *lib, bool *done) -> QCoro::Task<> {
        co_await lib->bootstrap();
        *done = true;
    }(&library, &loaded);
    QElapsedTimer wait;
    wait.start();
    while (!loaded && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!loaded || library.items().size() != count) {
        out << "local_list: the library did not load (" << library.items().size() << " items)\n";
        return 1;
    }

    AppScope scope;
    scope.provide<LocaleState>(&locale);
    scope.provide<LocalLibraryState>(&library);
    scope.provide<LocalPlayerState>(&player);
    AppScope::setCurrent(&scope);

    Navigator window;
    window.setAnimationsEnabled(false);
    window.resize(1280, 800);
    auto *screen = new LocalMediaScreen();
    window.setHome(screen);
    window.show();
    spin(500);
    VirtualList *list = screen->list();
    PaintCounter paints;
    list->viewport()->installEventFilter(&paints);

    auto filterRun = [&]() {
        QList<double> times;
        QElapsedTimer t;
        for (int i = 0; i < steps; ++i) {
            // Toggling changes the filter on each step. An even number of steps ends on the filter
            // it began with; an odd one leaves the other, and the scroll run that follows uses
            // that list.
            const LocalMediaFilter next = library.filter() == LocalMediaFilter::all ? LocalMediaFilter::audio : LocalMediaFilter::all;
            const int before = paints.paints;
            t.start();
            library.setFilter(next);
            paintNow();
            times << double(t.nsecsElapsed()) / 1e6;
            if (paints.paints == before) // the list must have painted
                times.last() = -1;
        }
        return times;
    };
    auto scrollRun = [&]() {
        QList<double> times;
        QElapsedTimer t;
        QScrollBar *bar = list->verticalScrollBar();
        // Back to the top outside the timed part, so each run starts from the same place.
        bar->setValue(0);
        paintNow();
        for (int i = 0; i < steps; ++i) {
            const int before = paints.paints;
            t.start();
            // setValue() clamps to the maximum. At the end of the list the value stays put, so a
            // small --items with many --steps can leave steps without a repaint, marked -1.
            bar->setValue(bar->value() + bar->pageStep());
            paintNow();
            times << double(t.nsecsElapsed()) / 1e6;
            if (paints.paints == before)
                times.last() = -1;
        }
        return times;
    };

    filterRun(); // warm-up
    scrollRun();
    QList<double> filterMedians;
    QList<double> scrollMedians;
    bool missed = false;
    for (int run = 0; run < runs; ++run) {
        const QList<double> f = filterRun();
        const QList<double> s = scrollRun();
        // A -1 also stays in its list and enters the median, so the figures have to be read
        // together with the warning below.
        missed = missed || f.contains(-1) || s.contains(-1);
        filterMedians << BenchFigures::median(f);
        scrollMedians << BenchFigures::median(s);
    }
    // Restores the full list, so the row count printed next isn't that of the audio filter.
    library.setFilter(LocalMediaFilter::all);
    paintNow();

    out << "local_list: " << count << " items (" << screen->model()->rowCount() << " rows shown), " << steps << " steps x " << runs
        << " runs, window 1280x800 (" << QGuiApplication::platformName() << ")\n";
    if (missed)
        out << "  warning: a step did not repaint the list\n";
    // The target is only printed, not compared: a slow result doesn't change the exit code.
    auto line = [&](const char *name, const QList<double> &medians, int target) {
        out << QStringLiteral("  %1: median %2 ms (target < %3 ms)").arg(QLatin1String(name), -7).arg(ms(BenchFigures::median(medians))).arg(target)
            << "  [runs:";
        for (double m : medians)
            out << ' ' << ms(m);
        out << "]\n";
    };
    line("filter", filterMedians, 16);
    line("scroll", scrollMedians, 8);
    // Cleared while the provided objects, which live on this stack, still exist.
    AppScope::setCurrent(nullptr);
    return 0;
}
