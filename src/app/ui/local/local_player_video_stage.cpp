/*
 * Shows the player's picture in a rounded black box and ties playback to whether that box can be
 * seen. setActive creates the view and sends the subtitle look when a video becomes current, and
 * updateInhibit works out afresh whether to keep the display awake. An event filter on the
 * top-level window, installed in showEvent, reports hiding and minimising to pauseForLifecycle.
 * The player and the inhibitor are held by QPointer and not owned, so either may be destroyed
 * before the stage.
 */
#include "ui/local/local_player_video_stage.h"

#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/screen_saver_inhibitor.h"
#include "state/local_player_state.h"
#include "ui/widgets/local_video_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindowStateChangeEvent>

namespace {
constexpr qreal kRadius = 14;
} // namespace

QList<QPair<QString, QString>> LocalPlayerVideoStage::subtitleStyle()
{
    return {
        {QStringLiteral("sub-font-size"), QStringLiteral("32")},
        {QStringLiteral("sub-scale-by-window"), QStringLiteral("no")},
        {QStringLiteral("sub-color"), QStringLiteral("#FFFFFFFF")},
        {QStringLiteral("sub-back-color"), QStringLiteral("#AB000000")}, // black at 67 %
        {QStringLiteral("sub-border-size"), QStringLiteral("0")},
        {QStringLiteral("sub-shadow-offset"), QStringLiteral("0")},
        {QStringLiteral("sub-align-x"), QStringLiteral("center")},
        {QStringLiteral("sub-align-y"), QStringLiteral("bottom")},
        {QStringLiteral("sub-justify"), QStringLiteral("center")},
        {QStringLiteral("sub-margin-x"), QStringLiteral("16")},
        {QStringLiteral("sub-margin-y"), QStringLiteral("24")},
    };
}

LocalPlayerVideoStage::LocalPlayerVideoStage(LocalPlayerState *player, ScreenSaverInhibitor *inhibitor, QWidget *parent)
    : QWidget(parent), m_player(player), m_inhibitor(inhibitor)
{
    setObjectName(QStringLiteral("localPlayerVideoStage"));
    if (qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this]() { pauseForLifecycle(); });
}

// The inhibitor may outlive the stage, so a hold taken here has to be given back or the display
// could stay awake.
LocalPlayerVideoStage::~LocalPlayerVideoStage()
{
    if (m_inhibitor)
        m_inhibitor->release();
}

void LocalPlayerVideoStage::setActive(bool active)
{
    // View and style are tried on the change to active; a repeated setActive(true) just refreshes
    // the display hold. If the player was not ready, the next try comes with the next such change.
    if (active != m_active) {
        m_active = active;
        if (active) {
            ensureView();
            applySubtitleStyle();
        }
    }
    updateInhibit();
}

void LocalPlayerVideoStage::sync() { updateInhibit(); }

void LocalPlayerVideoStage::setInhibitor(ScreenSaverInhibitor *inhibitor)
{
    // Setting the same inhibitor again must not drop its hold, so the release is for a different
    // one.
    if (m_inhibitor && m_inhibitor != inhibitor)
        m_inhibitor->release();
    m_inhibitor = inhibitor;
    updateInhibit();
}

void LocalPlayerVideoStage::ensureView()
{
    // Without OpenGL the box stays black; sound and subtitles go on.
    if (m_view || !m_player || !LocalVideoView::available())
        return;
    // A controller that is null or fails to open leaves m_view null, so a later activation can try
    // again.
    LocalVideoController *controller = nullptr;
    try {
        controller = m_player->videoController();
    } catch (...) {
        logSetAside(lcUi, "Opening the local player's video output");
    }
    if (!controller)
        return;
    m_view = new LocalVideoView(controller, this);
    m_view->setGeometry(rect().adjusted(4, 4, -4, -4));
    // A child added to a parent already on screen stays hidden until it is shown.
    m_view->show();
}

void LocalPlayerVideoStage::applySubtitleStyle()
{
    if (m_styled || !m_player || !m_player->engineReady())
        return;
    // Set before the sends, so the look goes out once per stage; a property that fails is logged
    // and not retried.
    m_styled = true;
    LocalMediaEngine *engine = m_player->player();
    QPointer<LocalPlayerState> guard = m_player;
    // Each property gets its own task, so one failure does not stop the rest. The data goes in as
    // parameters because a coroutine keeps copies of those, while captures would die with the
    // temporary lambda.
    for (const auto &[name, value] : subtitleStyle())
        fireAndForget([](QPointer<LocalPlayerState> guard, LocalMediaEngine *engine, QString name, QString value) -> QCoro::Task<> {
            if (!guard || !guard->engineReady())
                co_return;
            try {
                co_await engine->setEngineProperty(name, value);
            } catch (...) {
                logSetAside(lcPlayback, "Setting the subtitle look of the video");
            }
        }(guard, engine, name, value));
}

void LocalPlayerVideoStage::updateInhibit()
{
    if (!m_inhibitor)
        return;
    const bool awake = m_active && isVisible() && m_player && m_player->playing();
    if (awake)
        m_inhibitor->inhibit(QStringLiteral("Playing a video"));
    else
        m_inhibitor->release();
}

// isVisibleTo(window()) leaves the window's own state out of the question: while the window is
// being hidden isVisible can already be false, yet the stage still counts as shown within it.
void LocalPlayerVideoStage::pauseForLifecycle()
{
    // Only while the video shows: not under another page, not for audio.
    if (!m_active || !isVisibleTo(window()) || !m_player || !m_player->current() || !m_player->playing())
        return;
    fireAndForget(m_player->pause());
}

bool LocalPlayerVideoStage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Hide)
            pauseForLifecycle();
        else if (event->type() == QEvent::WindowStateChange && m_window->isMinimized())
            pauseForLifecycle();
    }
    return QWidget::eventFilter(watched, event);
}

void LocalPlayerVideoStage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *top = window();
    // Reparenting can put the stage in another window, so the filter moves over and the old window
    // no longer pauses the player.
    if (top != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = top;
        if (m_window)
            m_window->installEventFilter(this);
    }
    updateInhibit();
}

void LocalPlayerVideoStage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateInhibit();
}

void LocalPlayerVideoStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(box, Qt::black);
}

void LocalPlayerVideoStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Inside the round corners of the box.
    if (m_view)
        m_view->setGeometry(rect().adjusted(4, 4, -4, -4));
}

void LocalPlayerVideoStage::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT fullScreenRequested();
}
