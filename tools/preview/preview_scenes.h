#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QMainWindow;

// The states calimora-preview can put the app into once it has started, each
// reached the way a user would get there in the shell.
namespace PreviewScenes {

// The scene names, the first being the default.
QStringList names();

// Whether the scene needs the silent engine to fail every load.
bool failsLoads(const QString &scene);

// Puts the started app in `window` into `scene` and waits until it has
// settled (data loaded, sheets and pages in place, animations over). `tab`
// (0-5, or -1) opens a tab in the shell scene, `play` plays the backend's
// tracks there. Throws when the scene cannot be reached.
QCoro::Task<> enter(QMainWindow *window, QString scene, int tab, bool play);

} // namespace PreviewScenes
