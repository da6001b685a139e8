#pragma once
#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where an exported playlist is written and in what form.
class PlaylistExport {
public:
    // The file name of a playlist export: the title with every "/" and "\"
    // made "_", then ".json" for "json" and ".m3u" for any other format. A
    // title that is empty or only dots names the file "Playlist".
    static QString fileName(const QString &title, const QString &format);

    // JSON text indented by two spaces a level, one key or element a line
    // (an empty list or map stays "[]" or "{}"); keys keep their order and
    // numbers their form.
    static QByteArray indented(const JsonValue &value);

    // The folder exports go to: the user's documents folder, unless a test
    // has set another (an empty path restores it).
    static QString folder();
    static void setFolder(const QString &path);

    // Writes `text` (UTF-8) under `name` in the folder, atomically, replacing
    // a file of that name. Gives the reason when it could not.
    static std::optional<QString> save(const QString &name, const QString &text);
};
