#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The Profile tab's tools: the picture viewer with a folder of generated
// pictures (`picture-viewer`) and one of them opened (`picture-open`); the
// media tools while an audio conversion runs (`media-tools-busy`) and after
// it (`media-tools`).
namespace ToolsScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace ToolsScenes
