#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// Casting and remote storage: the cast sheet while it scans
// (`cast-sheet-scanning`) and with renderers found (`cast-sheet-devices`);
// the Cloud & Network page with its servers and tasks (`cloud-home`),
// browsing a remote folder (`cloud-browse`) and with a task running
// (`cloud-task`).
namespace DevicesScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace DevicesScenes
