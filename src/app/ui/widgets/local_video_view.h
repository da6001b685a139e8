#pragma once
#include <QOpenGLWidget>
#include <QPointer>

class LocalVideoController;
struct mpv_render_context;

// Shows the local player's video: the engine draws each frame into this
// widget through mpv's render API. The picture is fitted whole; the widget
// has no controls of its own.
struct MpvLibrary;

class LocalVideoView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit LocalVideoView(LocalVideoController *controller, QWidget *parent = nullptr);
    ~LocalVideoView() override;

    // Whether this display can show the view: it needs an OpenGL context,
    // which Qt's offscreen platform (and a machine without OpenGL) lacks;
    // showing the view there would take the app down. Asked once.
    static bool available();

    // Whether a frame has been drawn since the render context was made.
    bool hasFrame() const { return m_framesDrawn > 0; }

Q_SIGNALS:
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void freeContext();
    void releaseContext();
    static void onUpdate(void *context);
    static void *procAddress(void *context, const char *name);

    QPointer<LocalVideoController> m_controller;
    mpv_render_context *m_render = nullptr;
    const MpvLibrary *m_api = nullptr;
    int m_framesDrawn = 0;
};
