#include "listening_scenes.h"

#include "preview_support.h"

#include "ui/shell/app_shell.h"

#include <QPointer>

namespace ListeningScenes {

QStringList names()
{
    return {};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    Q_UNUSED(shell);
    throw StateError(QStringLiteral("no listening scene ") + scene);
    co_return;
}

} // namespace ListeningScenes
