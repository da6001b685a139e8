#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The listening tools over the shell, with the backend's tracks playing.
namespace ListeningScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace ListeningScenes
