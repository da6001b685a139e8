#include "listening_scenes.h"

#include "preview_support.h"

#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/bluetooth_audio_state.h"
#include "ui/kit/navigator.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace ListeningScenes {
namespace {
using namespace PreviewSupport;

// Car mode over the shell: two remembered vehicles, and the butler asked for
// an energetic mix, which plays the backend's tracks and shows its reply.
QCoro::Task<> enterCarMode(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    if (AppScope::current() && !AppScope::current()->isCreated<BluetoothAudioState>())
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey,
                                          QStringLiteral(R"([{"id":"v1","name":"Golf","type":"Car audio"},)"
                                                         R"({"id":"v2","name":"Kia Niro","type":"Hands-free kit"}])"));
    QPointer<CarModeScreen> screen(new CarModeScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("car mode closed"));
    QCoro::Task<> asking = screen->runButler(QStringLiteral("play something energetic"));
    co_await std::move(asking);
    QCoro::Task<bool> replied = waitFor([screen]() { return screen && screen->reply().has_value(); }, 10000);
    if (!co_await std::move(replied))
        throw StateError(QStringLiteral("the butler did not answer"));
}
} // namespace

QStringList names()
{
    return {QStringLiteral("car-mode")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("car-mode")) {
        QCoro::Task<> entering = enterCarMode(shell);
        co_await std::move(entering);
        co_await later(kSettleMs);
        co_return;
    }
    throw StateError(QStringLiteral("no listening scene ") + scene);
}

} // namespace ListeningScenes
