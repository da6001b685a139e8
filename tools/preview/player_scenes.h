#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The full-screen player over the shell while the backend's tracks play:
// the now-playing page with its moving cover and visualizer (`nowplaying`),
// the discover pane (`nowplaying-discover`), the more sheet
// (`nowplaying-more`) and the playing track's context menu
// (`nowplaying-menu`).
namespace PlayerScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace PlayerScenes
