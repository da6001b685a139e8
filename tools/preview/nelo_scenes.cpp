#include "assistant_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "ui/shell/app_shell.h"

using namespace PreviewSupport;

namespace AssistantScenes {

QCoro::Task<> enterNelo(AppShell *shell, QString scene)
{
    Q_UNUSED(shell);
    throw StateError(QStringLiteral("not built yet: ") + scene);
    co_return;
}

} // namespace AssistantScenes
