#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The play history page, signed in as the demo account after three of the
// backend's tracks were played (`history`): today's plays over the
// account's own history.
namespace HistoryScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace HistoryScenes
