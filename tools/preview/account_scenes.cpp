#include "profile_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

namespace ProfileScenes {

QCoro::Task<> enterAccount(AppShell *shell, QString scene)
{
    (void)scene;
    co_await PreviewSupport::openTab(shell, AppShell::kProfileTab);
}

} // namespace ProfileScenes
