#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The Mood tab.
namespace MoodScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace MoodScenes
