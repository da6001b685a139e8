// scan: the local library scan (LocalLibraryState::rescan) over a generated
// tree. The tree holds --files files spread over --folders folders (two
// levels deep), one file in twenty not media (a cover picture), and --loops
// symbolic links that point back up the tree (the scan must not follow them).
// One library state rescans the tree --runs times (from the second run on,
// the new list replaces a full one, as a user's rescan does); then a fresh
// state starts from the cache file the scans wrote (--runs times, each a
// new state, as at a launch of the app). For each the program
// measures:
//   files/s   — files in the tree per second of the whole scan (walk, sort,
//               cache write, hand-over to the UI thread);
//   UI block  — the longest gap between the ticks of a 1 ms timer on the UI
//               thread while it ran (what the scan held a frame up), beside
//               the same timer's longest gap while nothing runs (the floor
//               a busy machine gives);
// and at the end the peak memory of the process (VmHWM). Targets: over
// 50,000 files/s; no UI block over 16 ms.
//
//   scan [--files 100000] [--folders 2000] [--loops 4] [--runs 5]
#include "bench_figures.h"
#include "domain/local/local_library_cache.h"
#include "platform/preferences.h"
#include "platform/scheduler.h"
#include "state/local_library_state.h"
#include "test_environment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using BenchFigures::median;

namespace {

struct Tree {
    qint64 files = 0;
    qint64 media = 0;
};

// Creates the tree under `root`: top folders of about sqrt(folders)
// subfolders each, the files spread evenly over all folders.
Tree makeTree(const QString &root, int files, int folders, int loops)
{
    static const char *const kExts[] = {"mp3", "flac", "m4a", "ogg", "mkv", "mp4", "opus", "wav"};
    const int perTop = std::max(1, int(std::sqrt(double(folders))));
    QStringList dirs;
    for (int f = 0; f < folders; ++f) {
        const QString dir = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(f / perTop).arg(f % perTop);
        QDir().mkpath(dir);
        dirs.append(dir);
    }
    Tree tree;
    for (int i = 0; i < files; ++i) {
        const QString &dir = dirs[i % dirs.size()];
        QString name;
        if (i % 20 == 19) {
            name = QStringLiteral("cover %1.jpg").arg(i);
        } else {
            name = QStringLiteral("Artist %1 - Track %2 of the bench.%3").arg(i % 311).arg(i).arg(QLatin1String(kExts[i % 8]));
            ++tree.media;
        }
        const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            ::close(fd);
        ++tree.files;
    }
    // Links back up the tree, and one to itself.
    for (int l = 0; l < loops; ++l) {
        const QString &dir = dirs[(l * 7919) % dirs.size()];
        QFile::link(l % 2 ? root : QFileInfo(dir).path(), dir + QStringLiteral("/loop %1").arg(l));
    }
    QFile::link(root + QStringLiteral("/self"), root + QStringLiteral("/self"));
    return tree;
}

// Runs `start`'s task to its end with a 1 ms timer ticking on this thread;
// gives the elapsed time and the longest gap between ticks, in ms.
struct Timing {
    double ms = 0;
    double longestGapMs = 0;
};

Timing timed(const std::function<QCoro::Task<>()> &start)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&]() {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    bool done = false;
    auto run = [](QCoro::Task<> task, bool *done, QEventLoop *loop) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
        loop->quit();
    };
    ticker.start();
    clock.start();
    QCoro::Task<> driver = run(start(), &done, &loop);
    if (!done)
        loop.exec();
    const qint64 total = clock.nsecsElapsed();
    ticker.stop();
    longest = std::max(longest, total - lastTick);
    return {double(total) / 1e6, double(longest) / 1e6};
}

QString fixed(double value, int decimals = 1) { return QString::number(value, 'f', decimals); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files in the tree."), QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption foldersOption(QStringLiteral("folders"), QStringLiteral("Folders in the tree."), QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption loopsOption(QStringLiteral("loops"), QStringLiteral("Symbolic link loops."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Scans to time."), QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({filesOption, foldersOption, loopsOption, runsOption});
    parser.process(app);
    const int files = std::max(1, parser.value(filesOption).toInt());
    const int folders = std::max(1, parser.value(foldersOption).toInt());
    const int loops = std::max(0, parser.value(loopsOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTextStream out(stdout);
    TestEnvironment env; // preferences and the cache file in a temporary home
    QTemporaryDir media;
    QElapsedTimer making;
    making.start();
    const Tree tree = makeTree(media.path(), files, folders, loops);
    out << "tree: " << tree.files << " files (" << tree.media << " media) in " << folders << " folders, " << loops
        << " link loops; made in " << fixed(double(making.elapsed()) / 1000.0) << " s\n";
    env.preferences().setStringList(QStringLiteral("clm_local_roots"), {media.path()});
    env.preferences().sync(); // no preferences write falls into a timed run

    // The floor of the figure: the same ticker while nothing else runs.
    const Timing idle = timed([]() { return Scheduler::instance().delay(1000); });
    out << "baseline: the 1 ms timer alone for 1 s, longest gap " << fixed(idle.longestGapMs, 2) << " ms\n";

    QList<double> rates;
    QList<double> gaps;
    LocalLibraryState library;
    for (int r = 0; r < runs; ++r) {
        const Timing t = timed([&library]() { return library.rescan(); });
        const double rate = double(tree.files) / (t.ms / 1000.0);
        rates.append(rate);
        gaps.append(t.longestGapMs);
        out << "run " << (r + 1) << ": " << fixed(t.ms) << " ms, " << qint64(rate) << " files/s, " << library.items().size()
            << " items, longest UI block " << fixed(t.longestGapMs, 2) << " ms"
            << (library.scanError() ? QStringLiteral(", error: ") + *library.scanError() : QString()) << ", VmHWM "
            << fixed(BenchFigures::peakRssMiB()) << " MiB\n";
        out.flush();
    }

    const double peakAfterScans = BenchFigures::peakRssMiB();
    QList<double> bootMs;
    QList<double> bootGaps;
    qsizetype bootItems = 0;
    // The app keeps its one library state for the whole run: the states here
    // live on too (freeing a full library is no part of a start).
    std::vector<std::unique_ptr<LocalLibraryState>> started;
    for (int r = 0; r < runs; ++r) {
        started.push_back(std::make_unique<LocalLibraryState>());
        LocalLibraryState &restarted = *started.back();
        const Timing boot = timed([&restarted]() { return restarted.bootstrap(); });
        bootMs.append(boot.ms);
        bootGaps.append(boot.longestGapMs);
        bootItems = restarted.items().size();
        out << "start " << (r + 1) << ": " << fixed(boot.ms) << " ms, longest UI block " << fixed(boot.longestGapMs, 2) << " ms\n";
    }
    out << "start from the cache (" << QFileInfo(LocalLibraryCache::path()).size() / 1024 << " KiB), median of " << runs
        << ": " << fixed(median(bootMs)) << " ms, " << bootItems << " items, longest UI block "
        << fixed(*std::max_element(bootGaps.begin(), bootGaps.end()), 2) << " ms, VmHWM " << fixed(BenchFigures::peakRssMiB()) << " MiB\n";

    gaps.append(bootGaps);
    const double worstGap = *std::max_element(gaps.begin(), gaps.end());
    out << "\nscan, median of " << runs << " runs: " << qint64(median(rates)) << " files/s (target > 50000)\n";
    out << "longest UI block: " << fixed(worstGap, 2) << " ms (median of the runs' longest "
        << fixed(median(gaps), 2) << " ms; target < 16)\n";
    out << "peak memory (VmHWM): " << fixed(peakAfterScans) << " MiB after the scans, " << fixed(BenchFigures::peakRssMiB())
        << " MiB at the end\n";
    return 0;
}
