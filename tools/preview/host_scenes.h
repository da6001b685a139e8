#pragma once
#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QMainWindow;
class QWidget;

// The host program's own windows, shown with a track of the backend: the
// tray player's open card (`status-popover`) and the floating mini panel
// (`mini-panel`). The now-playing bridge is attached on a channel of its own,
// so the app's pushes do not reach it; the scene pushes what it shows.
namespace HostScenes {

QStringList names();

// Pushes a now-playing state made from `tracks` (the backend's track maps)
// with the base URL `base` for their covers, opens the scene's window and
// waits until its cover is in.
QCoro::Task<> enter(QMainWindow *window, QString scene, JsonList tracks, QString base);

// The window a shot of `scene` saves; null for the app's own scenes.
QWidget *shotWidget(const QString &scene);

} // namespace HostScenes
