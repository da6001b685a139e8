/*
 * Shows one message at a time in a bar that is a direct child of its host widget. of finds or
 * creates the bar, showMessage fills, places and raises it, and the timer or the action button
 * ends in hideCurrent. An event filter on the host places the bar again when the host is resized
 * during a message.
 */
#include "ui/kit/snack_bar_host.h"

#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

SnackBarHost *SnackBarHost::of(QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *host = Navigator::of(context);
    if (!host)
        host = context->window();
    // Only direct children count, so a bar belonging to a nested host is not picked up.
    if (auto *existing = host->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SnackBarHost(host);
}

void SnackBarHost::showText(QWidget *context, const QString &text, qint64 durationMs)
{
    if (SnackBarHost *host = of(context))
        host->showMessage(text, durationMs);
}

SnackBarHost::SnackBarHost(QWidget *host)
    : QWidget(host), m_host(host), m_label(new PlainLabel(this)), m_action(new QPushButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    layout->setSpacing(8);
    m_label->setWordWrap(true);
    m_label->setMaxLines(3);
    layout->addWidget(m_label, 1);
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    layout->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [this]() {
        // Copied first because hideCurrent clears m_onAction. Hiding before the call lets the
        // action show a new message without having it hidden at once.
        auto action = m_onAction;
        hideCurrent();
        if (action)
            action();
    });
    setColors(m_background, m_foreground);
    host->installEventFilter(this);
    hide();
}

void SnackBarHost::setColors(const QColor &background, const QColor &foreground)
{
    m_background = background;
    m_foreground = foreground;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, foreground);
    pal.setColor(QPalette::ButtonText, foreground);
    setPalette(pal);
    update();
}

void SnackBarHost::showMessage(const QString &text, qint64 durationMs, const QString &actionText,
                               std::function<void()> action)
{
    m_label->setText(text);
    m_onAction = std::move(action);
    m_action->setText(actionText);
    m_action->setVisible(!actionText.isEmpty());
    m_showing = true;
    // m_showing is set by hand rather than read from visibility; the resize filter and currentText
    // depend on it.
    place();
    QWidget::show();
    raise();
    // A zero or negative duration becomes 1 ms, so the bar still hides through the timer.
    m_timer = Scheduler::instance().singleShot(qMax<qint64>(1, durationMs), [this]() { hideCurrent(); });
}

void SnackBarHost::hideCurrent()
{
    m_timer.cancel();
    m_showing = false;
    m_onAction = {};
    hide();
}

// The label keeps its text after hiding, so the flag decides whether it is current.
QString SnackBarHost::currentText() const { return m_showing ? m_label->text() : QString(); }

void SnackBarHost::place()
{
    const int margin = 16;
    // A host 1000 wide gives a 640 bar at x = 180; one 400 wide gives 368 at x = 16.
    const int width = qMin(m_host->width() - 2 * margin, 640);
    if (width <= 0)
        return;
    // The label wraps, so the height must be asked for at the chosen width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((m_host->width() - width) / 2, m_host->height() - height - margin, width, height);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_showing)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, m_background);
}
