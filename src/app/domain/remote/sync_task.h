#pragma once
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Key → signature of each file as of a task's last successful run, in
// insertion order.
class Manifest {
public:
    // Adds the key at the end, or replaces its signature where it stands.
    void insert(const QString &key, const QString &signature);
    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const { return m_index.contains(key); }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const Manifest &other) const { return m_entries == other.m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
    QHash<QString, int> m_index;
};

// Pushes a local folder to a folder of a remote server, again and again:
// each run uploads what changed since the last and deletes on the server
// what went away locally.
struct SyncTask {
    QString localDir;  // absolute path
    QString serverId;  // RemoteServer::id
    QString remoteDir; // a path as the browser shows it, such as /Music
    Manifest manifest; // key (folder name + "/" + relative path) → "size|mtimeMs"
    int fileCount() const { return manifest.size(); }
    bool operator==(const SyncTask &other) const = default;
};

// (Named apart from the offline downloads' DownloadTask: two classes of one
// name in one library break each other's inline code.)
// Copies a remote folder onto the local disk, again and again: each run
// downloads what changed remotely and deletes locally what went away.
struct MirrorTask {
    QString serverId;
    QString remoteDir;
    QString localDir;
    Manifest manifest; // relative path → "size|modified" for files, "" for folders
    int fileCount() const { return manifest.size(); }
    bool operator==(const MirrorTask &other) const = default;
};

// The task lists in the preferences: `clm_sync_tasks` and `clm_dl_tasks`,
// each a JSON array in list order. Reading keeps the tasks decoded before a
// fault; an older sync-task form with "sizes" instead of "manifest" is read
// (its entries match no signature, so the files go up again).
namespace TaskStore {
constexpr const char *kSyncKey = "clm_sync_tasks";
constexpr const char *kDownloadKey = "clm_dl_tasks";

QList<SyncTask> readSyncTasks(const QString &json);
QString writeSyncTasks(const QList<SyncTask> &tasks);
QList<MirrorTask> readDownloadTasks(const QString &json);
QString writeDownloadTasks(const QList<MirrorTask> &tasks);

QList<SyncTask> loadSyncTasks();
void saveSyncTasks(const QList<SyncTask> &tasks);
QList<MirrorTask> loadDownloadTasks();
void saveDownloadTasks(const QList<MirrorTask> &tasks);
} // namespace TaskStore
