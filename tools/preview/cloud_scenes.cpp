#include "devices_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

namespace DevicesScenes {

QCoro::Task<> enterCloud(AppShell *shell, QString scene)
{
    Q_UNUSED(scene);
    co_await PreviewSupport::openTab(shell, AppShell::kProfileTab);
}

} // namespace DevicesScenes
