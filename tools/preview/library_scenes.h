#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The Library tab: signed out, and signed in as the sample account on each
// of its three lists.
namespace LibraryScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace LibraryScenes
