#pragma once
#include "platform/mpv_handle.h"

#include <QObject>
#include <QPointer>

// The video output side of the local player's engine. A view draws the
// engine's picture through mpv's render API on the handle. While no view is
// attached the engine decodes video into its null output, so opening a video
// never depends on a view being there.
class LocalVideoController : public QObject {
    Q_OBJECT
public:
    explicit LocalVideoController(MpvHandle *handle, QObject *parent = nullptr);

    // None once the engine is gone.
    MpvHandle *handle() const { return m_handle; }
    bool viewAttached() const { return m_attached; }

    // A view calls this once its render context exists: the engine's video
    // output moves to it (and the medium playing now shows there at once).
    void videoOutputReady();
    // A view calls this before it frees its render context.
    void videoOutputGone();

Q_SIGNALS:
    // The engine is about to go: views free their render contexts now.
    void aboutToTerminate();

private:
    QPointer<MpvHandle> m_handle;
    bool m_attached = false;
};
