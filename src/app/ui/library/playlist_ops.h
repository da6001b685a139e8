#pragma once
#include "ui/library/playlist_summary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class LibraryScreen;
class QWidget;

// What the library does with the user's playlists. The backend owns them:
// each change is sent, and only a change the backend took is followed by a
// reload of the library; a refused one shows the reason in a snack bar and
// leaves the list as it was loaded. Every step after a wait first checks that
// the library is still shown.
namespace PlaylistOps {

// Plays the playlist from its first track (fading in) and opens the player.
QCoro::Task<> play(LibraryScreen *screen, PlaylistSummary playlist);
// Asks for a name in a dialog; the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> promptName(QWidget *context, QString title, QString label,
                                               std::optional<QString> initial = std::nullopt);
QCoro::Task<> create(LibraryScreen *screen);
QCoro::Task<> rename(LibraryScreen *screen, PlaylistSummary playlist);
// Asks first; a playlist kept by the backend is left alone.
QCoro::Task<> remove(LibraryScreen *screen, PlaylistSummary playlist);
// Copies the two-line share text to the clipboard.
QCoro::Task<> share(LibraryScreen *screen, PlaylistSummary playlist);
// Fetches the playlist as "json" or (any other format) M3U, writes it into
// the export folder and copies it to the clipboard.
QCoro::Task<> exportAs(LibraryScreen *screen, PlaylistSummary playlist, QString format);
// Adds the tracks to a playlist chosen in a sheet (with none yet, to a new one).
QCoro::Task<> addTracks(LibraryScreen *screen, QList<qint64> trackIds);
// The menu of a playlist: the exports, share and, unless the backend keeps
// it, rename and delete.
QCoro::Task<> openMenu(LibraryScreen *screen, PlaylistSummary playlist);

// "<title> · Calimora Music" and, on the next line, the site's playlists page.
QString shareText(const QString &title, const QString &base);
// The menu's entries for a playlist, as string keys, in order.
QStringList menuKeys(const PlaylistSummary &playlist);
} // namespace PlaylistOps
