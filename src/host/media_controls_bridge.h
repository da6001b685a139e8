#pragma once
#include "platform/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

class QMainWindow;

// The host's one owner of what plays: answers the now-playing calls the app
// sends on "calimora/macos", keeps the last state pushed, publishes it to the
// desktop's media controls and turns their commands back into channel calls.
class MediaControlsBridge : public QObject {
    Q_OBJECT
public:
    static MediaControlsBridge &shared();

    // Once per launch, by the application delegate: the channel it owns (held
    // weakly here) and the main window (may be null).
    void attach(std::weak_ptr<MethodChannel> channel, QMainWindow *window);

    // Offered every call from the app before the delegate looks at it: the
    // reply when the method is one of the bridge's own, else nothing.
    std::optional<QVariant> handleMethod(const MethodCall &call);

    // Sends a host-to-app call on a later turn of the event loop, when the
    // channel still exists; the reply is not awaited.
    void invoke(const QString &method, const QVariantMap &arguments = {});

private:
    explicit MediaControlsBridge(QObject *parent = nullptr);

    std::weak_ptr<MethodChannel> m_channel;
    QPointer<QMainWindow> m_hostWindow;
};
