#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The offline cache page.
namespace OfflineScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace OfflineScenes
