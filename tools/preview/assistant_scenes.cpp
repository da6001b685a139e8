/*
 * Lists the assistant scenes and passes a requested one to the coroutine for its screen, which is
 * declared here and defined in a file of its own.
 */
#include "assistant_scenes.h"

#include "platform/errors.h"
#include "ui/shell/app_shell.h"

namespace AssistantScenes {

// The scenes of each screen, in files of their own.
QCoro::Task<> enterNelo(AppShell *shell, QString scene);        // nelo_scenes.cpp
QCoro::Task<> enterAiCover(AppShell *shell, QString scene);     // ai_cover_scenes.cpp
QCoro::Task<> enterScoreExport(AppShell *shell, QString scene); // score_export_scenes.cpp

// These names must match the comparisons in enter(): a name added only here would be listed but
// end in its StateError.
QStringList names()
{
    return {QStringLiteral("nelo"), QStringLiteral("ai-cover"), QStringLiteral("score-export")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("nelo"))
        co_await enterNelo(shell, scene);
    else if (scene == QLatin1String("ai-cover"))
        co_await enterAiCover(shell, scene);
    else if (scene == QLatin1String("score-export"))
        co_await enterScoreExport(shell, scene);
    else
        throw StateError(QStringLiteral("no such scene: ") + scene);
}

} // namespace AssistantScenes
