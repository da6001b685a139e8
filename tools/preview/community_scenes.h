#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The community playlists page.
namespace CommunityScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace CommunityScenes
