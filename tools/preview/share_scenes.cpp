#include "social_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

namespace SocialScenes {

QCoro::Task<> enterShare(AppShell *shell, QString scene)
{
    (void)scene;
    co_await PreviewSupport::openTab(shell, 0);
}

} // namespace SocialScenes
