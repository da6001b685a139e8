#pragma once
#include "domain/cast/cast_device.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CastSession;

// The "Cast to device" sheet: sends one piece of media (a local file, served
// by a local media server of its own, or a network URL) to a renderer on the
// local network. It scans as soon as it opens, connects to the device the
// user picks, tells it to play, and then offers pause, play and stop. It owns
// its server and its session and closes both when it goes; a device that is
// playing keeps playing.
class CastSheet : public QWidget {
    Q_OBJECT
public:
    // What the sheet uses of the network (tests and the preview put their own in).
    struct Hooks {
        std::function<QCoro::Task<QList<CastDevice>>()> discover;
        std::function<QCoro::Task<std::unique_ptr<CastSession>>(CastDevice)> connect;
    };
    static Hooks &hooks();

    CastSheet(std::optional<QString> path, std::optional<QString> title, QWidget *parent = nullptr);
    ~CastSheet() override;

    // Opens a sheet over `context` as a modal bottom sheet; completes when it closes.
    static QCoro::Task<> show(QWidget *context, std::optional<QString> path, std::optional<QString> title);
};
