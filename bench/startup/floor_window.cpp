// The floor of the start-up benchmark: a bare Qt window of the app's size
// that reports its first painted frame the same way the app does.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>

#ifdef CLM_FLOOR_USES_MPV
#include <mpv/client.h>
#endif

namespace {
class FirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_seen && event->type() == QEvent::Paint && widget && widget->window() == parent()) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(this, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
            }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char **argv)
{
#ifdef CLM_FLOOR_USES_MPV
    // Keeps libmpv a real dependency of this program; never called.
    if (argc < 0)
        mpv_client_api_version();
#endif
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(1280, 800);
    // Watched the same way as in the app: the first paint of anything in the window.
    app.installEventFilter(new FirstPaint(&window));
    window.show();
    return app.exec();
}
