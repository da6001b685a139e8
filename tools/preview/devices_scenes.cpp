/*
 * Lists the casting and cloud scenes and sends a requested one to enterCast or enterCloud by its
 * prefix.
 */
#include "devices_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

namespace DevicesScenes {

// The cast sheet's scenes (cast_scenes.cpp) and the Cloud & Network page's
// (cloud_scenes.cpp).
QCoro::Task<> enterCast(AppShell *shell, QString scene);
QCoro::Task<> enterCloud(AppShell *shell, QString scene);

QStringList names()
{
    return {QStringLiteral("cast-sheet-scanning"), QStringLiteral("cast-sheet-devices"), QStringLiteral("cloud-home"),
            QStringLiteral("cloud-browse"), QStringLiteral("cloud-task")};
}

// There is no error for an unknown name: without the "cast-" prefix it goes to enterCloud, which
// then shows the page's home view.
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene.startsWith(QLatin1String("cast-")))
        co_await enterCast(shell, scene);
    else
        co_await enterCloud(shell, scene);
}

} // namespace DevicesScenes
