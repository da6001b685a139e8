/*
 * Reports whether a file can be offered as a ringtone, and passes requests for the write-settings
 * page to a method channel through one messenger shared by the whole program.
 */
#include "domain/desktop/ringtone.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/messenger.h"
#include "platform/method_channel.h"

#include <QFileInfo>

namespace {
QPointer<Messenger> &currentMessenger()
{
    // The QPointer turns null when the messenger is destroyed, so openWriteSettings() then simply
    // returns.
    static QPointer<Messenger> messenger;
    return messenger;
}
} // namespace

void RingtoneBridge::attach(Engine *engine) { setMessenger(engine ? engine->messenger() : nullptr); }

void RingtoneBridge::setMessenger(Messenger *messenger) { currentMessenger() = messenger; }

Messenger *RingtoneBridge::messenger() { return currentMessenger(); }

QCoro::Task<RingtoneResult> RingtoneBridge::setFromFile(QString path)
{
    const QFileInfo info(path);
    // A directory, or an empty path, counts as missing.
    if (!path.isEmpty() && info.exists() && info.isFile())
        co_return RingtoneResult{RingtoneKind::desktop, QString()};
    co_return RingtoneResult{RingtoneKind::missing, QString()};
}

QCoro::Task<> RingtoneBridge::openWriteSettings()
{
    Messenger *messenger = currentMessenger();
    if (!messenger)
        co_return;
    try {
        MethodChannel channel(QString::fromLatin1(kChannel), messenger, Messenger::Side::App);
        // Awaited inside the try, so that a failure arriving later is caught as well.
        co_await channel.invokeMethod(QStringLiteral("openWriteSettings"));
    } catch (...) {
        // No handler, or an error reply: nothing to do on this system.
        logSetAside(lcDesktop, "Opening the ringtone settings");
    }
}
