/*
 * Keeps the plays newest first in one list in memory and mirrors that list into a JSON file.
 * bootstrap() has to run first: it chooses the path and loads what is there. record() and clear()
 * then change the list, notify the listeners and write the whole list out. An empty m_file is the
 * shared switch for "memory only": write() returns at once when it sees it. grouped() and
 * predictUpcoming() read the list and work out their answer afresh on each call.
 */
#include "state/play_history_state.h"

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/platform_dirs.h"
#include "platform/scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <utility>

PlayHistoryState::PlayHistoryState(QObject *parent) : Observable(parent) {}

PlayHistoryState::~PlayHistoryState() = default;

QString PlayHistoryState::fileName()
{
    return QStringLiteral("clm_play_history.json");
}

QDateTime PlayHistoryState::now()
{
    return QDateTime::fromMSecsSinceEpoch(Scheduler::instance().nowMs());
}

QCoro::Task<> PlayHistoryState::bootstrap()
{
    // Both are reset before the folder is looked up, so a run that finds no folder ends with no
    // path and no entries left from before.
    m_file.clear();
    m_entries.clear();
    const QString dir = PlatformDirs::documents();
    if (!dir.isEmpty()) {
        m_file = QDir(dir).filePath(fileName());
    } else {
        qCWarning(lcState) << "No documents folder: the play history is kept in memory only";
        noteSaveFailure(QStringLiteral("there is no documents folder"));
    }
    if (!m_file.isEmpty())
        load();
    // Set even when loading failed or there is no folder: ready means that the attempt is over,
    // not that a file was read.
    m_ready = true;
    notifyListeners();
    co_return;
}

// Reads the file whole or not at all: a file that is there but cannot be
// read, decoded or holds an entry that cannot be read gives an empty history
// and is moved aside, so the next write does not destroy what it held.
void PlayHistoryState::load()
{
    const QFileInfo info(m_file);
    // exists() follows links, so a dangling link looks like a missing file. The second test sends
    // it on to the isFile() check, which sets it aside instead of taking it for a first run.
    if (!info.exists() && !info.isSymLink())
        return;
    // The size is checked before readAll(), so an oversized file is not pulled into memory first.
    if (!info.isFile() || info.size() > Json::kMaxDocumentBytes)
        return setAside("is not a readable file");
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return setAside("could not be read");
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result of its own: a read that breaks off midway returns the bytes
    // it got, and only error() tells.
    if (file.error() != QFileDevice::NoError)
        return setAside("could not be read");
    file.close();

    const std::optional<JsonValue> document = Json::parse(bytes);
    if (!document)
        return setAside("is not JSON");
    // A JSON null counts as an empty history and the file stays where it is.
    if (document->isNull())
        return;
    if (!document->isArray())
        return setAside("does not hold a list");
    // Collected apart from m_entries, so an exception at a later element leaves the history empty
    // rather than half filled.
    QList<PlayHistoryEntry> entries;
    try {
        for (const JsonValue &element : document->toArray()) {
            // Elements that are not objects are skipped without condemning the file; an object
            // that fails to read does condemn it.
            if (element.isMap())
                entries.append(PlayHistoryEntry::fromJson(element.toMap()));
        }
    } catch (const AppError &) {
        logSetAside(lcState, "Reading an entry of the play history");
        return setAside("holds an entry that cannot be read");
    }
    m_entries = std::move(entries);
}

// Decides what later writes may do. After a successful move m_file stays set and the next write()
// creates a new file under the old name; after a failed one m_file is cleared, which turns write()
// off.
void PlayHistoryState::setAside(const char *why)
{
    const QString aside = m_file + QStringLiteral(".damaged");
    // One step: an older copy set aside is replaced by this one.
    if (std::rename(QFile::encodeName(m_file).constData(), QFile::encodeName(aside).constData()) == 0) {
        qCWarning(lcState).noquote() << QStringLiteral("The play history %1; kept it as %2 and started an empty one")
                                            .arg(QLatin1String(why), QFileInfo(aside).fileName());
        return;
    }
    // What cannot be moved aside is not overwritten either.
    qCWarning(lcState).noquote() << QStringLiteral("The play history %1 and could not be kept aside; this run keeps it in memory only")
                                        .arg(QLatin1String(why));
    m_file.clear();
    noteSaveFailure(QStringLiteral("the damaged history file could not be moved aside"));
}

// Synchronous on the UI thread, so writes never overlap and the file always
// ends with the newest state. A failed write leaves the previous file whole
// (AtomicFile) and the history in memory; the next change writes it all.
// The first failure of the run is a warning; later ones are debug output
// until a write succeeds again.
void PlayHistoryState::write()
{
    if (m_file.isEmpty())
        return;
    JsonList list;
    for (const PlayHistoryEntry &entry : std::as_const(m_entries))
        list.append(entry.toJson());
    QString error;
    if (AtomicFile::tryWrite(m_file, Json::write(list), &error)) {
        // Reads and clears the flag in one step, so the recovery is logged once for each run of
        // failed writes.
        if (std::exchange(m_lastWriteFailed, false))
            qCInfo(lcState) << "The play history is saved again";
        return;
    }
    m_lastWriteFailed = true;
    if (m_saveFailed) {
        qCDebug(lcState).noquote() << QStringLiteral("Writing the play history failed again, kept in memory: %1").arg(error);
        return;
    }
    qCWarning(lcState).noquote() << QStringLiteral("The play history could not be saved to %1, kept in memory: %2").arg(m_file, error);
    noteSaveFailure(error.isEmpty() ? QStringLiteral("the history file cannot be written") : error);
}

void PlayHistoryState::noteSaveFailure(const QString &reason)
{
    // Nothing clears this flag, so the signal goes out at most once and the reason kept is that of
    // the first failure, even if writing works again later.
    if (m_saveFailed)
        return;
    m_saveFailed = true;
    m_saveFailureReason = reason;
    Q_EMIT saveFailed(reason);
}

bool PlayHistoryState::takeSaveFailureNotice()
{
    if (!m_saveFailed || m_saveFailureTold)
        return false;
    m_saveFailureTold = true;
    return true;
}

QCoro::Task<> PlayHistoryState::record(Track track, qint64 positionMs)
{
    const qint64 nowMs = Scheduler::instance().nowMs();
    // The window counts from the last accepted play, as an ignored repeat moves neither field.
    // After a play at 0 ms, the same track is dropped at 19,999 ms and recorded at 20,000 ms.
    // Before the first record the optional id is empty and equals no track id.
    if (m_lastRecordedId == track.id && nowMs - m_lastRecordedMs < kRepeatWindowMs)
        co_return;
    // The id is copied before the track is moved into the entry below.
    m_lastRecordedId = track.id;
    m_lastRecordedMs = nowMs;
    m_entries.prepend(PlayHistoryEntry(std::move(track), QDateTime::fromMSecsSinceEpoch(nowMs), positionMs));
    // The newest entry is at the front, so the cut removes the oldest.
    if (m_entries.size() > kMaxEntries)
        m_entries.resize(kMaxEntries);
    notifyListeners();
    write();
}

QCoro::Task<> PlayHistoryState::clear()
{
    m_entries = {};
    notifyListeners();
    write();
    co_return;
}

QStringList PlayHistoryState::Groups::keys()
{
    return {QStringLiteral("today"), QStringLiteral("yesterday"), QStringLiteral("week"), QStringLiteral("older")};
}

const QList<PlayHistoryEntry> &PlayHistoryState::Groups::value(const QString &key) const
{
    // Static, so the reference returned for an unknown key stays valid after the call.
    static const QList<PlayHistoryEntry> none;
    if (key == QLatin1String("today"))
        return today;
    if (key == QLatin1String("yesterday"))
        return yesterday;
    if (key == QLatin1String("week"))
        return week;
    if (key == QLatin1String("older"))
        return older;
    return none;
}

PlayHistoryState::Groups PlayHistoryState::grouped() const
{
    // With today the 15th, the 14th is yesterday, the 8th to the 13th are the week, and the 7th
    // and before are older. A date in the future, as after the clock was set back, also falls into
    // the week.
    const QDate today = now().toLocalTime().date();
    const QDate yesterday = today.addDays(-1);
    const QDate weekStart = today.addDays(-7);
    Groups groups;
    for (const PlayHistoryEntry &entry : m_entries) {
        const QDate day = entry.playedAt.toLocalTime().date();
        if (day == today)
            groups.today.append(entry);
        else if (day == yesterday)
            groups.yesterday.append(entry);
        else if (day < weekStart)
            groups.older.append(entry);
        else
            groups.week.append(entry);
    }
    return groups;
}

// Adds up three weights per track id. With the history B, A, B, A (newest first) and A current, B
// gets 3.0 twice for following A, 1.0 for each play near this hour and 0.4 for each recent one:
// 8.8 when both plays are near.
QList<Track> PlayHistoryState::predictUpcoming(int currentId) const
{
    if (m_entries.isEmpty())
        return {};
    QHash<qint64, double> score;
    QHash<qint64, Track> tracks;
    QList<qint64> firstScored;
    const auto bump = [&](const Track &track, double weight) {
        if (track.id == 0 || track.id == currentId)
            return;
        auto it = score.find(track.id);
        if (it == score.end()) {
            score.insert(track.id, weight);
            firstScored.append(track.id);
        } else {
            *it += weight;
        }
        // Each bump replaces the stored copy, so the result carries the track as it was last
        // scored.
        tracks.insert(track.id, track);
    };

    // What was played right after the current track.
    for (qsizetype i = 0; i + 1 < m_entries.size(); ++i) {
        // The list runs from new to old, so entry i is the play that came right after entry i + 1.
        if (m_entries.at(i + 1).track.id == currentId)
            bump(m_entries.at(i).track, 3.0);
    }
    // What is played at this time of day (within two hours, across midnight).
    const int hour = now().toLocalTime().time().hour();
    for (const PlayHistoryEntry &entry : m_entries) {
        // Compares whole hours. 23 against 1 gives 22, which is two hours across midnight and
        // passes the second test; 10 against 13 gives 3 and does not count.
        const int d = std::abs(entry.playedAt.toLocalTime().time().hour() - hour);
        if (d < 3 || d > 21)
            bump(entry.track, 1.0);
    }
    // What was played lately.
    for (qsizetype i = 0; i < std::min<qsizetype>(kRecentPlays, m_entries.size()); ++i)
        bump(m_entries.at(i).track, 0.4);

    std::stable_sort(firstScored.begin(), firstScored.end(), [&](qint64 a, qint64 b) { return score.value(a) > score.value(b); });
    QList<Track> result;
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxPredicted, firstScored.size()); ++i)
        result.append(tracks.value(firstScored.at(i)));
    return result;
}
