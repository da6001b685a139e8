/*
 * Implements a map that remembers insertion order, and converts the two kinds of task list to JSON
 * text and back. Both readers go through one template that is handed a decoder for a single task;
 * a decoder throws Fault on a wrong type, and the template catches it and returns the tasks it has
 * so far. The load and save functions only pass that text to and from the preferences.
 */
#include "domain/remote/sync_task.h"

#include "platform/json.h"
#include "platform/preferences.h"

#include <functional>

void Manifest::insert(const QString &key, const QString &signature)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        // Entries are never removed or moved, so the indexes stay valid: inserting a, b and then a
        // again leaves a at position 0 with the new signature.
        m_entries[*found].second = signature;
        return;
    }
    // Must run before the append, while the size still equals the new entry's position.
    m_index.insert(key, int(m_entries.size()));
    m_entries.append({key, signature});
}

// An unknown key gives no value, which differs from a known key with an empty signature, as a
// mirror records for folders.
std::optional<QString> Manifest::value(const QString &key) const
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    return m_entries.at(*found).second;
}

namespace {
// A field that must be text: absent or null reads empty, another type is a
// fault that ends the decoding.
struct Fault {};

QString textField(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    if (Json::isAbsent(value))
        return QString();
    if (!value.isString())
        throw Fault();
    return value.toString();
}

// Keys and values that are not text are taken in their text form instead of raising a Fault. If
// two keys end up with the same text, they share one entry and the later signature wins.
Manifest manifestOf(const JsonMap &map)
{
    Manifest manifest;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString key = it.key().isString() ? it.key().toString() : Json::textForm(it.key());
        manifest.insert(key, it.value().isString() ? it.value().toString() : Json::textForm(it.value()));
    }
    return manifest;
}

// The older form kept sizes only: "<size>|" matches no signature, so the
// next run sends those files again.
Manifest manifestOfSizes(const JsonMap &map)
{
    Manifest manifest;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString key = it.key().isString() ? it.key().toString() : Json::textForm(it.key());
        qint64 size = 0;
        const JsonValue value = it.value();
        // A size of 1024 or 1024.0 gives "1024|" and an absent one "0|". The keys still matter,
        // because an upload run looks through them for files that have gone locally.
        if (value.isInteger())
            size = value.toInteger();
        else if (value.isDouble())
            size = qint64(value.toDouble());
        else if (!Json::isAbsent(value))
            throw Fault();
        manifest.insert(key, QString::number(size) + QLatin1Char('|'));
    }
    return manifest;
}

JsonMap manifestJson(const Manifest &manifest)
{
    JsonMap map;
    for (const auto &[key, signature] : manifest.entries())
        map.insert(key, signature);
    return map;
}

// Decodes each object of the array with `read` until the first fault.
template<typename T>
QList<T> readList(const QString &json, const std::function<T(const JsonMap &)> &read)
{
    QList<T> tasks;
    const std::optional<JsonValue> parsed = Json::parse(json.toUtf8());
    if (!parsed || !parsed->isArray())
        return tasks;
    for (const JsonValue &item : parsed->toArray()) {
        // An item that is not an object ends the list just as a Fault does: a good task, the
        // number 5 and another good task give one task.
        if (!item.isMap())
            break;
        try {
            tasks.append(read(item.toMap()));
        } catch (const Fault &) {
            break;
        }
    }
    return tasks;
}

SyncTask syncTaskOf(const JsonMap &map)
{
    SyncTask task;
    task.localDir = textField(map, QStringLiteral("localDir"));
    task.serverId = textField(map, QStringLiteral("serverId"));
    task.remoteDir = textField(map, QStringLiteral("remoteDir"));
    const JsonValue manifest = map.value(QStringLiteral("manifest"));
    const JsonValue sizes = map.value(QStringLiteral("sizes"));
    // "manifest" wins when both are present. With neither, the manifest stays empty and the next
    // run treats every file as changed.
    if (manifest.isMap())
        task.manifest = manifestOf(manifest.toMap());
    else if (sizes.isMap())
        task.manifest = manifestOfSizes(sizes.toMap());
    return task;
}

MirrorTask downloadTaskOf(const JsonMap &map)
{
    MirrorTask task;
    task.serverId = textField(map, QStringLiteral("serverId"));
    task.remoteDir = textField(map, QStringLiteral("remoteDir"));
    task.localDir = textField(map, QStringLiteral("localDir"));
    const JsonValue manifest = map.value(QStringLiteral("manifest"));
    // Without a manifest the next run fetches every file again and deletes nothing locally, since
    // deletions are drawn from the previous manifest's keys.
    if (manifest.isMap())
        task.manifest = manifestOf(manifest.toMap());
    return task;
}
} // namespace

namespace TaskStore {
// The task type is spelled out because it cannot be deduced from a plain function passed as a
// std::function.
QList<SyncTask> readSyncTasks(const QString &json) { return readList<SyncTask>(json, syncTaskOf); }

QString writeSyncTasks(const QList<SyncTask> &tasks)
{
    JsonList list;
    for (const SyncTask &task : tasks) {
        JsonMap map;
        map.insert(QStringLiteral("localDir"), task.localDir);
        map.insert(QStringLiteral("serverId"), task.serverId);
        map.insert(QStringLiteral("remoteDir"), task.remoteDir);
        // Only the "manifest" form is written, so saving a task read from "sizes" converts it,
        // with entries such as "1024|" kept as they are.
        map.insert(QStringLiteral("manifest"), manifestJson(task.manifest));
        list.append(map);
    }
    return QString::fromUtf8(Json::write(list));
}

QList<MirrorTask> readDownloadTasks(const QString &json) { return readList<MirrorTask>(json, downloadTaskOf); }

QString writeDownloadTasks(const QList<MirrorTask> &tasks)
{
    JsonList list;
    for (const MirrorTask &task : tasks) {
        JsonMap map;
        map.insert(QStringLiteral("serverId"), task.serverId);
        map.insert(QStringLiteral("remoteDir"), task.remoteDir);
        map.insert(QStringLiteral("localDir"), task.localDir);
        map.insert(QStringLiteral("manifest"), manifestJson(task.manifest));
        list.append(map);
    }
    return QString::fromUtf8(Json::write(list));
}

// A preference that was never set reads as empty text, which is no JSON array and so gives an
// empty list.
QList<SyncTask> loadSyncTasks() { return readSyncTasks(Preferences::instance().getString(QLatin1String(kSyncKey), QString())); }

void saveSyncTasks(const QList<SyncTask> &tasks) { Preferences::instance().setString(QLatin1String(kSyncKey), writeSyncTasks(tasks)); }

QList<MirrorTask> loadDownloadTasks()
{
    return readDownloadTasks(Preferences::instance().getString(QLatin1String(kDownloadKey), QString()));
}

// Replaces the whole stored list, so the caller must pass every task that is to remain.
void saveDownloadTasks(const QList<MirrorTask> &tasks)
{
    Preferences::instance().setString(QLatin1String(kDownloadKey), writeDownloadTasks(tasks));
}
} // namespace TaskStore
