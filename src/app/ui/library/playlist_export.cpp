/*
 * Names, formats and stores exported playlists. A caller builds the name with fileName() and, for
 * JSON, the text with indented(), then hands both to save(), which writes into folder(). The only
 * shared state is g_folder, set by setFolder() and read on each save.
 */
#include "ui/library/playlist_export.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString g_folder;

// Appends `value` to `out`, calling itself for children. The caller has already placed the cursor,
// so only children and the closing bracket are padded: at depth 1, by four and two spaces.
void writeIndented(QByteArray &out, const JsonValue &value, int depth)
{
    const QByteArray pad((depth + 1) * 2, ' ');
    const QByteArray closePad(depth * 2, ' ');
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        if (map.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // The comma goes before each entry but the first, so none trails the last.
            if (!first)
                out += ",\n";
            first = false;
            out += pad;
            // Keys need not be strings, but JSON demands it: others are turned to text first, then
            // quoted by Json::write.
            out += Json::write(JsonValue(it.key().isString() ? it.key().toString() : Json::textForm(it.key())));
            out += ": ";
            writeIndented(out, it.value(), depth + 1);
        }
        out += '\n' + closePad + '}';
        return;
    }
    if (value.isArray()) {
        const JsonList list = value.toArray();
        if (list.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ",\n";
            out += pad;
            writeIndented(out, list.at(i), depth + 1);
        }
        out += '\n' + closePad + ']';
        return;
    }
    out += Json::write(value);
}
} // namespace

QString PlaylistExport::fileName(const QString &title, const QString &format)
{
    QString base = title;
    base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Stays true for an empty title, as the loop never runs. "a/b" as "json" gives "a_b.json",
    // while ".." as "m3u" gives "Playlist.m3u".
    bool onlyDots = true;
    for (const QChar c : std::as_const(base))
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (onlyDots)
        base = QStringLiteral("Playlist");
    return base + (format == QLatin1String("json") ? QStringLiteral(".json") : QStringLiteral(".m3u"));
}

QByteArray PlaylistExport::indented(const JsonValue &value)
{
    QByteArray out;
    writeIndented(out, value, 0);
    return out;
}

QString PlaylistExport::folder()
{
    if (!g_folder.isEmpty())
        return g_folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void PlaylistExport::setFolder(const QString &path) { g_folder = path; }

std::optional<QString> PlaylistExport::save(const QString &name, const QString &text)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return QStringLiteral("No documents folder");
    QString error;
    // A failure always yields a non-empty reason, since an empty result means success to the
    // caller.
    if (!AtomicFile::tryWrite(QDir(dir).filePath(name), text.toUtf8(), &error))
        return error.isEmpty() ? QStringLiteral("The file could not be written") : error;
    return std::nullopt;
}
