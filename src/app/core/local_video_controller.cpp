#include "local_video_controller.h"

#include "platform/mpv_handle.h"

LocalVideoController::LocalVideoController(MpvHandle *handle, QObject *parent) : QObject(parent), m_handle(handle)
{
    connect(handle, &MpvHandle::aboutToTerminate, this, &LocalVideoController::aboutToTerminate);
}

void LocalVideoController::videoOutputReady()
{
    if (!m_handle)
        return;
    // Without a render context the engine drops the video track of what it
    // opens; select it again now that the picture has somewhere to go.
    const QVariant vid = m_handle->property(QStringLiteral("vid"));
    const bool off = !vid.isValid() || (vid.typeId() == QMetaType::Bool && !vid.toBool()) || vid.toString() == QLatin1String("no");
    if (!off)
        return;
    const QVariantList tracks = m_handle->property(QStringLiteral("track-list")).toList();
    for (const QVariant &t : tracks) {
        const QVariantMap m = t.toMap();
        if (m.value(QStringLiteral("type")).toString() == QLatin1String("video")) {
            m_handle->setProperty(QStringLiteral("vid"), QStringLiteral("auto"));
            return;
        }
    }
}
