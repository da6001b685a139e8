#include "ui/widgets/local_video_view.h"

#include "domain/playback/local_video_controller.h"
#include "platform/mpv_handle.h"
#include "platform/mpv_library.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

bool LocalVideoView::available()
{
    static const bool can = []() {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return false;
        QOpenGLContext probe;
        return probe.create();
    }();
    return can;
}

LocalVideoView::LocalVideoView(LocalVideoController *controller, QWidget *parent) : QOpenGLWidget(parent), m_controller(controller)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 90);
    if (controller) {
        // The engine may go first: free the render context while it still can.
        connect(controller, &LocalVideoController::aboutToTerminate, this, &LocalVideoView::releaseContext);
    }
}

LocalVideoView::~LocalVideoView()
{
    // The base class destroys the GL context later; this object is gone by then.
    if (QOpenGLContext *gl = context())
        disconnect(gl, nullptr, this, nullptr);
    releaseContext();
}

void LocalVideoView::releaseContext()
{
    if (!m_render)
        return;
    makeCurrent();
    freeContext();
    doneCurrent();
}

void *LocalVideoView::procAddress(void *, const char *name)
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void *>(gl->getProcAddress(QByteArray(name))) : nullptr;
}

void LocalVideoView::onUpdate(void *context)
{
    // mpv's render thread: only post to the UI thread; Qt drops the call when
    // the widget is gone.
    QMetaObject::invokeMethod(static_cast<LocalVideoView *>(context), qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void LocalVideoView::initializeGL()
{
    freeContext();
    // The widget's GL context may be made again (on reparenting); the render
    // context belongs to the old one.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &LocalVideoView::releaseContext, Qt::UniqueConnection);

    MpvHandle *handle = m_controller ? m_controller->handle() : nullptr;
    if (!handle || !handle->raw())
        return;
    mpv_opengl_init_params init{&LocalVideoView::procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    m_api = &handle->api();
    if (m_api->render_context_create(&m_render, handle->raw(), params) < 0) {
        m_render = nullptr;
        return;
    }
    m_api->render_context_set_update_callback(m_render, &LocalVideoView::onUpdate, this);
    m_controller->videoOutputReady();
}

void LocalVideoView::paintGL()
{
    if (!m_render) {
        QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
        QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // Only a new frame counts as drawn; mpv otherwise clears to black.
    const bool newFrame = m_api->render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME;
    m_api->render_context_render(m_render, params);
    if (newFrame) {
        ++m_framesDrawn;
        Q_EMIT frameDrawn();
    }
}

void LocalVideoView::freeContext()
{
    if (!m_render)
        return;
    // The engine leaves the context before it goes.
    if (m_controller)
        m_controller->videoOutputGone();
    m_api->render_context_set_update_callback(m_render, nullptr, nullptr);
    m_api->render_context_free(m_render);
    m_render = nullptr;
}
