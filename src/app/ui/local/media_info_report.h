#pragma once
#include "domain/local/local_media_info.h"
#include "domain/local/local_media_item.h"
#include "domain/local/local_media_track.h"

#include <QList>
#include <QString>

#include <optional>

// One line of the media report: a label and its value ("—" when unknown).
struct MediaInfoRow {
    QString label;
    QString value;
    bool operator==(const MediaInfoRow &other) const = default;
};

// One block of the report: its localisation key, its English heading (used
// in the copied text whatever the UI language) and its lines.
struct MediaInfoSection {
    QString key;
    QString heading;
    QList<MediaInfoRow> rows;
};

// The technical report on what the local player has open, as plain values:
// the four sections, the text put on the clipboard, and the texts and
// choices of the track pickers. No widgets here.
class MediaInfoReport {
public:
    // The placeholder of every missing value (an em dash).
    static const QString &dash();

    // General, Video, Audio and Text, in that order.
    static QList<MediaInfoSection> sections(const std::optional<LocalMediaItem> &item, const LocalMediaInfo &info);
    // "m:ss"-style text: "00:59", "1:02:05"; minutes and seconds always two digits.
    static QString durationText(qint64 durationMs);
    // The report as plain text, one "label: value" line per row, ending with a line break.
    static QString copyText(const QList<MediaInfoSection> &sections);

    // The text of a picker entry: "Off" for the "no" track, else the non-empty
    // title, language and codec followed by "#id", joined by " · ".
    static QString trackEntryText(const LocalMediaTrack &track);
    // The tracks a picker offers: the list without its "auto" entry.
    static QList<LocalMediaTrack> offeredTracks(const QList<LocalMediaTrack> &tracks);
    // The index among `offered` a picker shows: the selected track's when it
    // is offered, else the first, else -1.
    static int shownIndex(const LocalMediaTrack &selected, const QList<LocalMediaTrack> &offered);

    // The note under the pickers.
    static QString footerNote();
};
