#pragma once
#include <QObject>
#include <QPointer>

#include "platform/mpv_handle.h"


// The video output side of the local player's engine. A view draws the
// engine's picture through mpv's render API on the handle; while no view has a
// render context the engine plays audio only.
class LocalVideoController : public QObject {
    Q_OBJECT
public:
    explicit LocalVideoController(MpvHandle *handle, QObject *parent = nullptr);

    // None once the engine is gone.
    MpvHandle *handle() const { return m_handle; }

    // A view calls this once its render context exists: a medium opened while
    // there was none gets its video track back.
    void videoOutputReady();

Q_SIGNALS:
    // The engine is about to go: views free their render contexts now.
    void aboutToTerminate();

private:
    QPointer<MpvHandle> m_handle;
};
