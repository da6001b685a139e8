/*
 * Runs a real SmartCache against files in a test's own folders. A test calls setUpCache(), puts
 * files on disk with makeFile() or through the cache, and calls startCache(); a second
 * startCache() on the same folders plays the part of an app restart. Asynchronous cache calls go
 * through finish(), and the results are read back from disk with filesUnder(), readFile() and
 * savedIndex(). tearDownCache() comes last.
 */
#pragma once
#include "audio_bytes.h"
#include "domain/cache/cache_entry.h"
#include "domain/cache/smart_cache.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/platform_dirs.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// What the audio cache's tests share: a fresh home, a manual clock and a fake
// backend per test, and helpers to make and read cache files.
namespace cache_test {
constexpr qint64 MiB = 1048576;

using ::audioBytes;

inline Track track(qint64 id, const QString &audioUrl = QString())
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Song %1").arg(id);
    t.artistName = QStringLiteral("Artist");
    t.audioUrl = audioUrl.isEmpty() ? QStringLiteral("/audio/%1.mp3").arg(id) : audioUrl;
    t.coverUrl = QStringLiteral("/covers/%1.png").arg(id);
    t.durationSec = 180;
    return t;
}

// Runs a task to its end and hands back its result. A timeout and the task's own error both leave
// as exceptions, so the value is read only after a success.
template<typename T>
T finish(QCoro::Task<T> task, int realMs = 10000)
{
    TaskRunner<T> run(std::move(task));
    if (!run.wait(realMs))
        throw std::runtime_error("task did not finish");
    if (run.outcome().error)
        std::rethrow_exception(run.outcome().error);
    // A void task has no value to dereference, so this branch must vanish at compile time.
    if constexpr (!std::is_void_v<T>)
        return *run.outcome().value;
}

template<typename T>
QString failureOf(const TaskRunner<T> &run)
{
    return run.outcome().error ? errorText(run.outcome().error) : QStringLiteral("<no error>");
}

// Paths are relative to dir. Hidden files are listed, so leftovers show up, but empty folders are
// not.
inline QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    out.sort();
    return out;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Limits the size of files this process may write (a full disk, as far as
// the writer can tell); restored when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard
        // limit again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

class SmartCacheFixture : public QObject {
protected:
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<SmartCache> cache;

    QString cacheRoot() const { return PlatformDirs::documents() + "/clm_cache"; }
    QString fullPath(const QString &name) const { return cacheRoot() + "/full/" + name; }
    QString introPath(const QString &name) const { return cacheRoot() + "/intro/" + name; }
    QString url(const QString &path) const { return server->baseUrl() + path; }

    QStringList partFiles() const
    {
        QStringList parts;
        for (const QString &f : filesUnder(cacheRoot()))
            if (f.endsWith(".part"))
                parts << f;
        return parts;
    }

    void startCache()
    {
        // The new object is built before the old one is destroyed, but the old one is gone by the
        // time init() reads the disk.
        cache = std::make_unique<SmartCache>();
        finish(cache->init());
    }

    JsonMap savedIndex() const
    {
        const auto doc = Json::parse(readFile(cacheRoot() + "/index.json"));
        return doc && doc->isMap() ? doc->toMap() : JsonMap();
    }

    // Ids stay in the order of the file, so comparisons check the saved order too.
    QList<qint64> savedIds() const
    {
        QList<qint64> ids;
        for (const JsonValue &e : savedIndex().value("entries").toArray())
            ids << e.toMap().value("id").toInteger();
        return ids;
    }

    // The default start needs its explicit length of 12, because a plain C string would end at the
    // first zero byte.
    static void makeFile(const QString &path, qint64 size, const QByteArray &start = QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00\x00\x00", 12))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(start.left(size));
        QVERIFY(f.resize(size)); // sparse: large sizes cost nothing
    }

    void setUpCache()
    {
        // Writing past a FileSizeLimit raises this signal, which ends the process by default; once
        // ignored, the write just fails with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
    }

    void tearDownCache()
    {
        cache.reset();
        server.reset();
        // Objects released with deleteLater() would otherwise wait for an event loop; they are
        // destroyed here while the clock and the environment still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
        env.reset();
    }
};
} // namespace cache_test
