#include "domain/remote/sync_task.h"

void Manifest::insert(const QString &key, const QString &signature)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        m_entries[*found].second = signature;
        return;
    }
    m_index.insert(key, int(m_entries.size()));
    m_entries.append({key, signature});
}

std::optional<QString> Manifest::value(const QString &key) const
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    return m_entries.at(*found).second;
}

namespace TaskStore {
QList<SyncTask> readSyncTasks(const QString &) { return {}; }
QString writeSyncTasks(const QList<SyncTask> &) { return QStringLiteral("[]"); }
QList<DownloadTask> readDownloadTasks(const QString &) { return {}; }
QString writeDownloadTasks(const QList<DownloadTask> &) { return QStringLiteral("[]"); }
QList<SyncTask> loadSyncTasks() { return {}; }
void saveSyncTasks(const QList<SyncTask> &) {}
QList<DownloadTask> loadDownloadTasks() { return {}; }
void saveDownloadTasks(const QList<DownloadTask> &) {}
} // namespace TaskStore
