#include "devices_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

namespace DevicesScenes {

QStringList names()
{
    return {QStringLiteral("cast-sheet-scanning"), QStringLiteral("cast-sheet-devices"), QStringLiteral("cloud-home"),
            QStringLiteral("cloud-browse"), QStringLiteral("cloud-task")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    Q_UNUSED(scene);
    co_await PreviewSupport::openTab(shell, AppShell::kProfileTab);
}

} // namespace DevicesScenes
