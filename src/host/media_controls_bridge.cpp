#include "media_controls_bridge.h"

#include "platform/fire_and_forget.h"
#include "platform/log.h"

#include <QMainWindow>
#include <QMetaObject>

namespace {
QCoro::Task<> sendToApp(std::shared_ptr<MethodChannel> channel, QString method, QVariant arguments)
{
    try {
        co_await channel->invokeMethod(method, arguments);
    } catch (...) {
        // The app's answer is not read; its failure is not the host's.
        logSetAside(lcDesktop, "Sending a command to the app");
    }
}
} // namespace

MediaControlsBridge::MediaControlsBridge(QObject *parent) : QObject(parent) {}

MediaControlsBridge &MediaControlsBridge::shared()
{
    static MediaControlsBridge bridge;
    return bridge;
}

void MediaControlsBridge::attach(std::weak_ptr<MethodChannel> channel, QMainWindow *window)
{
    m_channel = std::move(channel);
    m_hostWindow = window;
}

std::optional<QVariant> MediaControlsBridge::handleMethod(const MethodCall &)
{
    return std::nullopt;
}

void MediaControlsBridge::invoke(const QString &method, const QVariantMap &arguments)
{
    QPointer<MediaControlsBridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, method, arguments]() {
            if (!self)
                return;
            std::shared_ptr<MethodChannel> channel = self->m_channel.lock();
            if (!channel)
                return;
            fireAndForget(sendToApp(channel, method, arguments.isEmpty() ? QVariant() : QVariant(arguments)));
        },
        Qt::QueuedConnection);
}
