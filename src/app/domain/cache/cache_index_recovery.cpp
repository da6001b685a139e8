#include "domain/cache/cache_index_recovery.h"

#include "domain/cache/cache_folder_names.h"
#include "domain/cache/cache_index_file.h"
#include "domain/cache/smart_cache.h"
#include "platform/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

bool CacheIndexRecovery::keepDamagedCopy(const QString &indexPath)
{
    const QString target = damagedPath(indexPath);
    const QString staging = target + QStringLiteral(".new");
    const QByteArray stagingName = QFile::encodeName(staging);
    QFile::remove(staging);
    // A second name for the same bytes costs nothing and stays as it is when
    // the index is later replaced by a fresh one; where the file system has
    // no such names, a real copy.
    bool staged = ::link(QFile::encodeName(indexPath).constData(), stagingName.constData()) == 0;
    if (!staged)
        staged = QFile::copy(indexPath, staging);
    if (!staged) {
        QFile::remove(staging);
        return false;
    }
    if (QFileInfo::exists(target))
        qCInfo(lcCache) << "Replacing the older copy of a damaged audio cache index";
    if (std::rename(stagingName.constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(staging);
        return false;
    }
    return true;
}

std::optional<qint64> CacheIndexRecovery::idFromFileName(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    // The extension: a dot and one to four letters or digits, as the cache
    // names its files.
    const QString ext = name.mid(dot);
    if (ext.size() < 2 || ext.size() > 5
        || !std::all_of(ext.begin() + 1, ext.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; }))
        return std::nullopt;
    const QString stem = name.left(dot);
    const bool digits = std::all_of(stem.begin() + (stem.startsWith(QLatin1Char('-')) ? 1 : 0), stem.end(),
                                    [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!digits || stem == QLatin1String("-"))
        return std::nullopt;
    bool ok = false;
    const qint64 id = stem.toLongLong(&ok);
    // Only the name the cache itself gives ("7", never "07" or "+7").
    if (!ok || id == 0 || QString::number(id) != stem)
        return std::nullopt;
    return id;
}

bool CacheIndexRecovery::isCompleteAudio(const QString &path, CacheKind kind)
{
    if (kind == CacheKind::full)
        return SmartCache::looksLikeAudioFile(path);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && SmartCache::looksLikeAudioBytes(file.read(SmartCache::kSignatureBytes));
}

CacheIndexRecovery::Adopted CacheIndexRecovery::adopt(CacheEntryTable &table, CacheKind kind, const QString &dir,
                                                      const CacheFolderNames &names)
{
    QSet<QString> named;
    table.forEach([&](const CacheEntry &e) {
        if (e.kind == kind)
            named.insert(e.fileName);
    });
    // By id, so the order of the new entries does not depend on the folder.
    QList<QPair<qint64, QString>> candidates;
    Adopted out;
    for (QByteArrayView raw : names.names()) {
        const QString name = QFile::decodeName(raw.toByteArray());
        if (named.contains(name))
            continue;
        const std::optional<qint64> id = idFromFileName(name);
        if (id && CacheIndexFile::isPlainFileName(name))
            candidates.append(qMakePair(*id, name));
        else
            ++out.leftInPlace;
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto &[id, name] : candidates) {
        const QString path = dir + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (table.contains(id) || !isCompleteAudio(path, kind) || info.size() > SmartCache::kMaxEntryCount) {
            ++out.leftInPlace;
            continue;
        }
        CacheEntry e;
        e.id = id;
        e.kind = kind;
        e.bytes = info.size();
        e.fileName = name;
        e.lastPlayedMs = std::max<qint64>(0, info.lastModified().toMSecsSinceEpoch());
        e.cachedAtMs = e.lastPlayedMs;
        table.put(e);
        ++out.taken;
    }
    return out;
}
