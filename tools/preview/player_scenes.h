#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The full-screen player over the shell while the backend's tracks play:
// the now-playing page with its moving cover and visualizer (`nowplaying`),
// the discover pane (`nowplaying-discover`), the more sheet
// (`nowplaying-more`), the playing track's context menu (`nowplaying-menu`),
// the lyrics page (`nowplaying-lyrics`), and the lyrics poster, the share
// sheet and the comments of the playing track over it (`lyrics-poster`,
// `share-sheet`, `comments`).
namespace PlayerScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace PlayerScenes
