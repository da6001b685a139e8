/*
 * Walks folder trees with POSIX directory calls on a single worker thread and hands the result to
 * the application's thread. start queues a job that runs walk, then sortByTitle, then the cache
 * write, and posts the outcome; progress is posted along the way. Caller and job share one atomic
 * flag, read between folders and once more after the walk; from then on the job runs to its end.
 * Paths stay native bytes while the tree is walked, and accepted files become items with QString
 * paths.
 */
#include "domain/local/local_library_scan.h"

#include "domain/local/local_file_access.h"
#include "domain/local/local_library_cache.h"
#include "platform/errors.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ExtSet = std::unordered_set<std::string>;

// Plain byte strings, so that testing an ordinary directory entry needs no conversion to QString.
ExtSet mediaExts()
{
    ExtSet exts;
    for (const QString &ext : kLocalAllMediaExts())
        exts.insert(ext.toStdString());
    return exts;
}

// Whether a file of this name (a directory entry's bytes) belongs in the
// library: not hidden, with a known media extension.
bool acceptedName(const char *name, const ExtSet &exts)
{
    if (name[0] == '.' || name[0] == '\0')
        return false;
    const char *dot = std::strrchr(name, '.');
    if (!dot || dot[1] == '\0')
        return false;
    std::string ext(dot + 1);
    // Lowers ASCII letters in place, so Song.MP3 is looked up as mp3.
    for (char &c : ext) {
        if (static_cast<unsigned char>(c) >= 0x80) // outside ASCII: the full rules of case
            return isLocalMediaPath(QFile::decodeName(name));
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return exts.count(ext) != 0;
}

// Guards both hook functions, which the worker reads while another thread may be setting them.
std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Lets the walk skip the mutex for each folder while no hook is set.
std::atomic<bool> g_openFolderHooked{false};

std::function<int(const QString &)> &openFolderHook()
{
    static std::function<int(const QString &)> hook;
    return hook;
}

// The error the open folder hook makes opening `path` fail with; 0 for none.
int hookedOpenError(const std::string &path)
{
    if (!g_openFolderHooked.load(std::memory_order_acquire))
        return 0;
    const std::lock_guard<std::mutex> lock(hookMutex());
    // Tested again under the mutex, as the hook may have been removed since the flag was read. It
    // is called with the mutex held, so it must not call either hook setter.
    return openFolderHook() ? openFolderHook()(QFile::decodeName(path.c_str())) : 0;
}

// Opens a folder for listing; the folders below a root are never entered
// through a symbolic link.
DIR *openFolder(const std::string &path, bool isRoot)
{
    if (const int error = hookedOpenError(path)) {
        // Reported through errno, so the caller handles it like the failure of a real open.
        errno = error;
        return nullptr;
    }
    // A root may itself be a link. Below it, O_NOFOLLOW makes the open fail even when a folder was
    // replaced by a link after it was listed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    // A successful fdopendir takes over the descriptor, and closedir later closes it; after a
    // failure it is still ours to close.
    if (!dir)
        ::close(fd);
    return dir;
}

// Walks one root's tree, calling `take` with the path of every accepted file.
template<typename Take>
void walkTree(const std::string &root, const ExtSet &exts, const std::atomic<bool> &cancel, Take &&take)
{
    // An explicit stack instead of recursion: a deep tree does not use up the call stack, and only
    // one folder is open at a time.
    std::vector<std::string> pending{root};
    std::set<std::pair<dev_t, ino_t>> entered;
    bool atRoot = true;
    while (!pending.empty()) {
        // Read once per folder, so the folder being listed is finished first.
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR *dir = openFolder(folder, std::exchange(atRoot, false));
        if (!dir) {
            // Saved at once, because the calls that build the message may change errno.
            const int error = errno;
            qCDebug(lcLocal) << "Passing over a folder that cannot be listed:" << QFile::decodeName(folder.c_str())
                             << std::strerror(error);
            continue;
        }
        struct stat info {};
        // Device and inode identify the folder whatever path led to it. When fstat fails, the
        // folder is listed all the same.
        if (::fstat(::dirfd(dir), &info) == 0 && !entered.insert({info.st_dev, info.st_ino}).second) {
            ::closedir(dir); // entered before (a mount seen twice)
            continue;
        }
        // Keeps a root that ends in a slash, such as / itself, from giving a doubled separator.
        // back() needs a non-empty path, which walk ensures by skipping empty roots.
        const std::string prefix = folder.back() == '/' ? folder : folder + '/';
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = entry->d_type;
            std::string path = prefix + name;
            // Some file systems give no type. lstat does not follow links, and what is neither
            // folder nor regular file becomes DT_LNK, which neither branch below takes.
            if (type == DT_UNKNOWN) {
                struct stat entryInfo {};
                if (::lstat(path.c_str(), &entryInfo) != 0)
                    continue;
                type = S_ISDIR(entryInfo.st_mode) ? DT_DIR : S_ISREG(entryInfo.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                pending.push_back(std::move(path));
            else if (type == DT_REG && acceptedName(name, exts))
                take(path);
        }
        ::closedir(dir);
    }
}

bool isFolder(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Runs `fn` on the application's thread (nothing when the application is gone).
void post(std::function<void()> fn)
{
    // Queued, so fn runs later from the event loop and never on the worker's stack.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

std::function<void()> &finishHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

QList<LocalMediaItem> LocalLibraryScan::walk(const QStringList &roots, const std::function<void(const Progress &)> &report,
                                             const std::atomic<bool> &cancel)
{
    const ExtSet exts = mediaExts();
    QList<LocalMediaItem> items;
    const int n = int(roots.size());
    for (int k = 1; k <= n && !cancel.load(std::memory_order_relaxed); ++k) {
        const QString &root = roots[k - 1];
        const std::string native = QFile::encodeName(root).toStdString();
        if (native.empty() || !isFolder(native))
            continue; // a missing folder still counts in k
        walkTree(native, exts, cancel, [&](const std::string &path) {
            items.append(LocalMediaItem::fromPath(QFile::decodeName(path.c_str()), root));
            // Tested after the append, so the count is never 0 here: reports fall at 1000, 2000
            // and so on.
            if (items.size() % kProgressEvery == 0 && report)
                report(Progress{k, n, items.size(), false});
        });
        // A cancelled walk must not report its root as done.
        if (report && !cancel.load(std::memory_order_relaxed))
            report(Progress{k, n, items.size(), true});
    }
    return items;
}

void LocalLibraryScan::sortByTitle(QList<LocalMediaItem> &items)
{
    // Lower-cases each title once rather than in each comparison, and sorts small pairs of key and
    // index instead of whole items.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(items.at(i).title.toLower(), i);
    std::stable_sort(keys.begin(), keys.end(), [&items](const auto &a, const auto &b) {
        if (const int c = QString::compare(a.first, b.first))
            return c < 0;
        return items.at(a.second).path < items.at(b.second).path;
    });
    QList<LocalMediaItem> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so no item is moved from twice. The moves wait until the sort has
    // ended because its comparator reads the items' paths.
    for (const auto &key : keys)
        sorted.append(std::move(items[key.second]));
    items = std::move(sorted);
}

LocalLibraryScan::Cancel LocalLibraryScan::start(Job job, std::function<void(Progress)> onProgress,
                                                 std::function<void(Outcome)> onDone)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto run = [job = std::move(job), cancel, onProgress = std::move(onProgress), onDone = std::move(onDone)]() {
        Outcome outcome;
        try {
            const auto report = [&](const Progress &progress) {
                // Stops new reports after a cancel; one already queued for the UI thread is still
                // delivered.
                if (!cancel->load() && onProgress)
                    post([onProgress, progress]() { onProgress(progress); });
            };
            outcome.items = walk(job.roots, report, *cancel);
            // The last look at the flag. Returning here skips onDone too, so a cancelled caller
            // must not wait for an outcome.
            if (cancel->load())
                return;
            std::function<void()> hook;
            {
                const std::lock_guard<std::mutex> lock(hookMutex());
                // Copied, then run outside the lock, so a hook that blocks does not hold up the
                // setters.
                hook = finishHook();
            }
            if (hook)
                hook();
            sortByTitle(outcome.items);
            // The result is not looked at: when the write fails or is outdated, the items are
            // still posted.
            if (!job.cachePath.isEmpty())
                LocalLibraryCache::write(job.cachePath, LocalLibraryCache::encode(outcome.items), job.cacheSequence);
        } catch (...) {
            // Nothing may leave a pool task by exception, as that would end the program; the
            // failure travels in the outcome instead.
            logSetAside(lcLocal, "Scanning the library folders");
            outcome.items.clear();
            outcome.error = errorText(std::current_exception());
        }
        if (onDone)
            post([onDone, outcome = std::move(outcome)]() mutable { onDone(std::move(outcome)); });
    };
    pool().start(std::move(run));
    return cancel;
}

QThreadPool &LocalLibraryScan::pool()
{
    static QThreadPool *workers = []() {
        // Owned by the application object; the pool's destructor waits for its jobs to end.
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return *workers;
}

void LocalLibraryScan::setFinishHook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(hookMutex());
    finishHook() = std::move(hook);
}

void LocalLibraryScan::setOpenFolderHook(std::function<int(const QString &folder)> hook)
{
    const std::lock_guard<std::mutex> lock(hookMutex());
    // Set before the function, but under the mutex: a worker that already sees true waits for the
    // lock and then finds the new hook.
    g_openFolderHooked.store(bool(hook), std::memory_order_release);
    openFolderHook() = std::move(hook);
}
