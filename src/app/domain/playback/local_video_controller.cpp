#include "domain/playback/local_video_controller.h"

LocalVideoController::LocalVideoController(MpvHandle *handle, QObject *parent) : QObject(parent), m_handle(handle)
{
    connect(handle, &MpvHandle::aboutToTerminate, this, &LocalVideoController::aboutToTerminate);
}

void LocalVideoController::videoOutputReady()
{
    m_attached = true;
    // Changing the output makes the engine set up the video of the medium
    // that plays again, now on the render context.
    if (m_handle)
        m_handle->setProperty(QStringLiteral("vo"), QStringLiteral("libmpv"));
}

void LocalVideoController::videoOutputGone()
{
    if (!m_attached)
        return;
    m_attached = false;
    if (m_handle)
        m_handle->setProperty(QStringLiteral("vo"), QStringLiteral("null"));
}
