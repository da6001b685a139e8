#include "mood_scenes.h"

#include "preview_support.h"

namespace MoodScenes {

QStringList names() { return {}; }

QCoro::Task<> enter(AppShell *, QString scene)
{
    throw StateError(QStringLiteral("no scene ") + scene);
    co_return;
}

} // namespace MoodScenes
