#include "state/local_library_state.h"

#include "domain/local/local_library_cache.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/worker_task.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFuture>
#include <QHash>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <functional>
#include <utility>

namespace {

const QString kRootsKey = QStringLiteral("clm_local_roots");
const QString kRecentKey = QStringLiteral("clm_local_recent");

using CachedItems = std::optional<QList<LocalMediaItem>>;

// Runs file work on the library's worker; the caller resumes on its own
// thread. The work reports its own failures in its result (one that throws
// all the same gives T()).
template<typename T>
QCoro::Task<T> onWorker(std::function<T()> work)
{
    try {
        T result = co_await runOnWorker(LocalLibraryScan::pool(), std::move(work));
        co_return result;
    } catch (...) {
        logSetAside(lcLocal, "Library file work");
    }
    co_return T();
}

// Lets go of a list on the library's worker: freeing a library of a
// hundred thousand items would hold the UI thread for longer than a frame.
void releaseOnWorker(QList<LocalMediaItem> items)
{
    if (items.size() < 1000)
        return;
    LocalLibraryScan::pool().start([items = std::move(items)]() mutable { items = {}; });
}

} // namespace

LocalLibraryState::LocalLibraryState(QObject *parent) : Observable(parent) {}

LocalLibraryState::~LocalLibraryState()
{
    *m_alive = false;
    if (m_scanCancel)
        m_scanCancel->store(true);
    // Whoever waits for the scan goes on (and touches nothing of this object).
    m_scanDone.complete();
}

QStringList LocalLibraryState::recent() const { return m_recent; }

void LocalLibraryState::loadPreferences()
{
    if (m_preferencesLoaded)
        return;
    m_preferencesLoaded = true;
    const Preferences &prefs = Preferences::instance();
    m_roots = prefs.getStringList(kRootsKey).value_or(QStringList());
    m_recent = prefs.getStringList(kRecentKey).value_or(QStringList());
}

QCoro::Task<> LocalLibraryState::bootstrap()
{
    if (m_bootstrapped)
        co_return;
    m_bootstrapped = true;
    loadPreferences();
    notifyListeners();

    const auto alive = m_alive;
    const quint64 generation = m_generation;
    const QString path = LocalLibraryCache::path();
    std::function<CachedItems()> work = [path]() { return LocalLibraryCache::load(path); };
    const CachedItems cached = co_await onWorker(std::move(work));
    if (!*alive)
        co_return;
    // A scan or a removed folder since the read began knows better.
    if (cached && generation == m_generation)
        m_items = *cached;
    notifyListeners();
    if (!m_roots.isEmpty() && m_items.isEmpty())
        fireAndForget(rescan());
}

void LocalLibraryState::startScan()
{
    if (m_scanCancel)
        m_scanCancel->store(true);
    if (!m_scanning) {
        m_scanning = true;
        m_scanError.reset();
    }
    m_scanProgress = 0;
    const quint64 generation = ++m_generation;
    LocalLibraryScan::Job job{m_roots, LocalLibraryCache::path(), LocalLibraryCache::nextSequence()};
    const auto alive = m_alive;
    m_scanCancel = LocalLibraryScan::start(
        std::move(job),
        [this, alive, generation](LocalLibraryScan::Progress progress) {
            if (*alive)
                onScanProgress(generation, progress);
        },
        [this, alive, generation](LocalLibraryScan::Outcome outcome) {
            if (*alive)
                onScanDone(generation, std::move(outcome));
        });
    notifyListeners();
}

void LocalLibraryState::onScanProgress(quint64 generation, const LocalLibraryScan::Progress &progress)
{
    if (generation != m_generation || !m_scanning || progress.roots <= 0)
        return;
    m_scanProgress = double(progress.root) / double(progress.roots);
    notifyListeners();
}

void LocalLibraryState::onScanDone(quint64 generation, LocalLibraryScan::Outcome outcome)
{
    if (generation != m_generation)
        return; // a newer scan replaced this one
    if (outcome.error) {
        m_scanError = outcome.error;
    } else {
        releaseOnWorker(std::exchange(m_items, std::move(outcome.items)));
        ++m_generation; // a cache read begun during the walk is out of date
    }
    m_scanning = false;
    m_scanProgress = 1;
    m_scanCancel.reset();
    Completer<> done = std::exchange(m_scanDone, Completer<>());
    notifyListeners();
    done.complete();
}

QCoro::Task<> LocalLibraryState::rescan()
{
    loadPreferences();
    if (m_scanning)
        co_return;
    startScan();
    const Completer<> done = m_scanDone;
    co_await done.future();
}

QCoro::Task<> LocalLibraryState::addRoot(QString path)
{
    loadPreferences();
    const QString root = path.isEmpty() ? QString() : QDir::cleanPath(path);
    if (root.isEmpty() || m_roots.contains(root))
        co_return;
    m_roots.append(root);
    Preferences::instance().setStringList(kRootsKey, m_roots);
    notifyListeners();
    // A scan that runs already walks the old list of folders: a new one
    // takes its place, over all of them.
    startScan();
    const Completer<> done = m_scanDone;
    co_await done.future();
}

QCoro::Task<> LocalLibraryState::removeRoot(QString path)
{
    loadPreferences();
    m_roots.removeAll(path);
    Preferences::instance().setStringList(kRootsKey, m_roots);
    QList<LocalMediaItem> kept;
    kept.reserve(m_items.size());
    for (const LocalMediaItem &item : std::as_const(m_items)) {
        if (item.rootFolder != path)
            kept.append(item);
    }
    m_items = std::move(kept);
    QCoro::Task<> save = saveCache();
    if (m_scanning)
        startScan(); // the running walk still covers the removed folder: walk the others anew
    else
        ++m_generation; // a cache read still under way is out of date
    const auto alive = m_alive;
    co_await std::move(save);
    if (!*alive)
        co_return;
    notifyListeners();
}

QCoro::Task<> LocalLibraryState::saveCache()
{
    // The sequence number is taken now: a scan started after this call
    // writes over this library, never the other way round.
    const QString path = LocalLibraryCache::path();
    const quint64 sequence = LocalLibraryCache::nextSequence();
    std::function<bool()> work = [path, items = m_items, sequence]() {
        return LocalLibraryCache::write(path, LocalLibraryCache::encode(items), sequence);
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<> LocalLibraryState::rememberRecent(QStringList paths)
{
    loadPreferences();
    QStringList next(paths.crbegin(), paths.crend());
    next.append(m_recent);
    next.removeDuplicates();
    if (next.size() > kMaxRecent)
        next.resize(kMaxRecent);
    m_recent = next;
    Preferences::instance().setStringList(kRecentKey, m_recent);
    notifyListeners();
    co_return;
}

void LocalLibraryState::setFilter(LocalMediaFilter filter)
{
    m_filter = filter;
    notifyListeners();
}

QList<LocalMediaItem> LocalLibraryState::visible() const
{
    if (m_filter == LocalMediaFilter::all)
        return m_items;
    const bool video = m_filter == LocalMediaFilter::video;
    QList<LocalMediaItem> out;
    for (const LocalMediaItem &item : m_items) {
        if (item.isVideo == video)
            out.append(item);
    }
    return out;
}

void LocalLibraryState::toggleSelect(const QString &path)
{
    if (m_selected.remove(path))
        m_selection.removeOne(path);
    else {
        m_selected.insert(path);
        m_selection.append(path);
    }
    notifyListeners();
}

void LocalLibraryState::clearSelection()
{
    m_selection.clear();
    m_selected.clear();
    notifyListeners();
}

void LocalLibraryState::selectAllVisible()
{
    for (const LocalMediaItem &item : visible()) {
        if (!m_selected.contains(item.path)) {
            m_selected.insert(item.path);
            m_selection.append(item.path);
        }
    }
    notifyListeners();
}

QList<LocalMediaItem> LocalLibraryState::selectedItems() const
{
    QHash<QString, qsizetype> byPath;
    byPath.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        byPath.insert(m_items.at(i).path, i); // the last item of a path wins
    QList<LocalMediaItem> out;
    for (const QString &path : m_selection) {
        const auto found = byPath.constFind(path);
        if (found != byPath.constEnd())
            out.append(m_items.at(*found));
    }
    return out;
}

void LocalLibraryState::requestMenu(LocalMenuCommand command)
{
    m_pendingMenu = command;
    notifyListeners();
}

std::optional<LocalMenuCommand> LocalLibraryState::takeMenuCommand()
{
    return std::exchange(m_pendingMenu, std::nullopt);
}
