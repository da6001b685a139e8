#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The For You and Music DNA pages.
namespace ForYouScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace ForYouScenes
