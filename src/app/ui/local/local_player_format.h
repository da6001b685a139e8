#pragma once
#include "domain/local/lyric_line.h"

#include <QColor>
#include <QString>

#include <optional>

// Text and number rules of the local player screen, kept apart from the
// widgets so they can be checked on their own.
namespace LocalPlayerFormat {

// The screen's fixed look, whatever the palette.
inline const QColor kGold{0xF5, 0xC5, 0x18};
inline const QColor kInk{0x12, 0x10, 0x0C};       // near-black ink on gold fills
inline const QColor kBackdrop{0x0B, 0x0A, 0x09};  // near-black backdrop
inline const QColor kDialog{0x1A, 0x14, 0x22};    // dark violet-black of the dialogs
inline const QColor kError{0xEF, 0x53, 0x50};

// A duration on whole seconds: "m:ss" under an hour, "h:mm:ss" from one hour.
QString fmt(qint64 ms);

// A clock text in milliseconds: "90", "12:30", "1:23:45" (a full-width colon
// also separates; parts may exceed their range; parts after the third are
// ignored). None when it does not read, or when it is too large to hold.
std::optional<qint64> parseClock(const QString &text);

// The text of the last timed line starting at or before `positionMs`; none
// before the first line.
std::optional<QString> currentLyricLine(const LyricLines &lines, qint64 positionMs);

// "1.25×".
QString rateText(double rate);

// Whether the queue drawer stands beside the player.
bool drawerShown(bool wanted, int width, int queueLength);

// The target `reorderQueue` takes for an entry moved from `from` to final
// index `to` of the list: one past it when moving down. None when it stays.
std::optional<int> reorderTarget(int from, int to);

// The second line of a queue row: "3 · VIDEO" or "3 · FLAC".
QString queueRowDetail(int index, bool isVideo, const QString &ext);

// The right-hand info parts of the time row, joined with " · ".
QString infoText(const std::optional<QString> &lyricsSource, const std::optional<QString> &subtitleSource);

} // namespace LocalPlayerFormat

namespace LocalPlayerFormat {
// The target of jump-to-time: the free field when it reads, else
// H·3600 + M·60 + S seconds, each taken as 0 when it does not read.
qint64 jumpTarget(const QString &free, const QString &h, const QString &m, const QString &s);
} // namespace LocalPlayerFormat
