#pragma once
#include "manual_scheduler.h"
#include "media_controls_bridge.h"
#include "platform/messenger.h"
#include "platform/method_channel.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A small PNG of one colour, as a cover server would send it.
inline QByteArray pngOf(QColor colour, int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Turns the event loop until `done` holds or `realMs` pass (network replies,
// bus messages and channel hops only; timers run on the manual clock).
template<typename Predicate>
bool waitFor(Predicate done, int realMs = 5000)
{
    QDeadlineTimer deadline(realMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The host's shared now-playing bridge on a channel of the test's own, with
// its settings and cover files in a temporary home and the clock manual.
// Every call the bridge sends to the app lands in `received`.
struct MediaBridgeRig {
    QTemporaryDir home;
    std::unique_ptr<ManualScheduler> clock;
    Messenger messenger;
    std::shared_ptr<MethodChannel> hostChannel;
    std::unique_ptr<MethodChannel> appChannel;
    QList<MethodCall> received;

    static MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }

    // Configures and attaches the bridge; `suiteApplication` empty keeps the
    // default suite name.
    void attach(QMainWindow *window, const char *suiteApplication, bool publishOnSessionBus)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
        clock = std::make_unique<ManualScheduler>();
        MediaControlsBridge::Settings settings;
        settings.suiteOrganization = "CalimoraTest";
        if (suiteApplication && *suiteApplication)
            settings.suiteApplication = suiteApplication;
        settings.artworkFolder = home.filePath("artwork");
        settings.publishOnSessionBus = publishOnSessionBus;
        bridge().configure(settings);
        hostChannel = std::make_shared<MethodChannel>("calimora/macos", &messenger, Messenger::Side::Host);
        appChannel = std::make_unique<MethodChannel>("calimora/macos", &messenger, Messenger::Side::App);
        appChannel->setMethodCallHandler([this](MethodCall call) -> QCoro::Task<QVariant> {
            received.append(call);
            co_return QVariant();
        });
        bridge().attach(hostChannel, window);
    }
};
