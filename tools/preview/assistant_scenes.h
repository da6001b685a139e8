#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The assistant screens: the chat with Nelo after a question (`nelo`), the AI
// cover page with a track playing (`ai-cover`) and the score export with its
// result (`score-export`).
namespace AssistantScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace AssistantScenes
