/*
 * Builds media items from a path or URL text or from a stored JSON record, and writes them back as
 * JSON. fromPath derives title, artist and the video flag from the name, while fromJson prefers
 * the stored values and derives a title or video flag that is absent. Whether an item is a network
 * one is worked out from its path on each call, so the flag that toJson writes always agrees with
 * the path.
 */
#include "domain/local/local_media_item.h"

#include "domain/local/local_file_access.h"
#include "platform/errors.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {
QString lastComponent(const QString &path)
{
    // Both separators count. With neither present the index is -1, so mid(0) returns the whole
    // text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// The text without the extension of its last component (as
// localPathExtension reads it).
QString withoutExtension(const QString &name)
{
    const QString ext = localPathExtension(name);
    // The extra 1 takes the dot away too: "song.flac" loses 4 + 1 characters.
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

// The last segment of a URL's path; empty when the text is no URL or the
// path has no segment.
QString urlLastSegment(const QString &text, bool decoded)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    const QString path = url.path(decoded ? QUrl::FullyDecoded : QUrl::FullyEncoded);
    // A path ending in a slash has an empty last section, which makes fromPath fall back to the
    // whole URL text.
    return path.section(QLatin1Char('/'), -1);
}
} // namespace

bool LocalMediaItem::isNetwork() const { return path.contains(QLatin1String("://")); }

QString LocalMediaItem::ext() const
{
    // Only the URL's path is looked at, so a query behind the file name cannot disturb the
    // extension.
    if (isNetwork())
        return localPathExtension(urlLastSegment(path, true));
    return localPathExtension(path);
}

LocalMediaItem LocalMediaItem::fromPath(const QString &path, std::optional<QString> rootFolder)
{
    LocalMediaItem item;
    item.path = path;
    const bool network = path.contains(QLatin1String("://"));

    QString name;
    if (network) {
        name = urlLastSegment(path, true);
        if (name.isEmpty())
            name = path;
    } else {
        name = withoutExtension(lastComponent(path));
    }
    // A network name still carries its extension here because the audio check below needs it. A
    // local name has already lost its own; stripping again would shorten "a.b.flac" to "a".
    QString stem = network ? withoutExtension(name) : name;
    if (stem.isEmpty())
        stem = name;

    // The dash needs whitespace on both sides, so a hyphen inside a word such as "Lo-Fi" does not
    // split the name.
    static const QRegularExpression dash(QStringLiteral("\\s[-\u2013\u2014]\\s"));
    const QStringList parts = stem.split(dash);
    if (parts.size() >= 2) {
        item.artist = parts.first().trimmed();
        // Only the first part is the artist: "A - B - C" gives artist "A" and title "B - C".
        // Longer dashes between the later parts come back as plain hyphens.
        item.title = parts.mid(1).join(QStringLiteral(" - ")).trimmed();
    } else {
        item.title = stem;
    }

    // The defaults differ: a stream counts as video unless its name is an audio one, a local file
    // only when its path is a video one.
    item.isVideo = network ? !isLocalAudioPath(name) : isLocalVideoPath(path);
    // A name with nothing behind the dash, such as "Artist - .mp3", ends up here and shows its
    // full file name as the title; the artist is kept.
    if (item.title.isEmpty())
        item.title = network ? path : lastComponent(path);
    item.rootFolder = std::move(rootFolder);
    return item;
}

LocalMediaItem LocalMediaItem::fromJson(const JsonMap &map)
{
    LocalMediaItem item;
    const JsonValue path = map.value(QStringLiteral("path"));
    if (!path.isString())
        throw TypeError(QStringLiteral("path: a text is required"));
    item.path = path.toString();

    const auto optText = [&map](const char *key) -> std::optional<QString> {
        const JsonValue v = map.value(QLatin1String(key));
        if (Json::isAbsent(v))
            return std::nullopt;
        if (!v.isString())
            throw TypeError(QStringLiteral("%1: a text is required").arg(QLatin1String(key)));
        return v.toString();
    };
    const auto optBool = [&map](const char *key) -> std::optional<bool> {
        const JsonValue v = map.value(QLatin1String(key));
        if (Json::isAbsent(v))
            return std::nullopt;
        if (!v.isBool())
            throw TypeError(QStringLiteral("%1: true or false is required").arg(QLatin1String(key)));
        return v.toBool();
    };

    item.title = optText("title").value_or(lastComponent(item.path));
    item.artist = optText("artist");
    const JsonValue duration = map.value(QStringLiteral("duration_ms"));
    if (duration.isInteger())
        item.durationMs = duration.toInteger();
    else if (duration.isDouble()) {
        const double ms = duration.toDouble();
        // Converting a non-finite or too large double to qint64 is undefined, so the range is
        // checked before the cast. The bound also lies below 2^53, where doubles still hold every
        // integer exactly.
        if (!std::isfinite(ms) || std::abs(ms) > 9.0e15)
            throw TypeError(QStringLiteral("duration_ms: out of range"));
        item.durationMs = qint64(ms); // truncated toward zero
    } else if (!Json::isAbsent(duration))
        throw TypeError(QStringLiteral("duration_ms: a number is required"));
    item.isVideo = optBool("is_video").value_or(isLocalVideoPath(item.path));
    item.rootFolder = optText("root_folder");
    // The network flag follows the path; a stored one is only checked for its type.
    optBool("is_network");
    return item;
}

JsonMap LocalMediaItem::toJson() const
{
    JsonMap map;
    map.insert(QStringLiteral("path"), path);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("artist"), Json::orNull(artist));
    map.insert(QStringLiteral("duration_ms"), durationMs ? JsonValue(*durationMs) : JsonValue(nullptr));
    map.insert(QStringLiteral("is_video"), isVideo);
    map.insert(QStringLiteral("root_folder"), Json::orNull(rootFolder));
    map.insert(QStringLiteral("is_network"), isNetwork());
    return map;
}

LocalMediaItem LocalMediaItem::copyWith(std::optional<qint64> newDurationMs, std::optional<bool> newIsVideo) const
{
    LocalMediaItem copy = *this;
    // None means "leave as it is", so a known duration can be replaced here but not cleared.
    if (newDurationMs)
        copy.durationMs = newDurationMs;
    if (newIsVideo)
        copy.isVideo = *newIsVideo;
    return copy;
}
