#pragma once
#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Route;
class TweenAnimation;

// Base of the window-level modal layers (bottom sheets, dialogs): it covers
// its host — the navigator of the widget it was opened from, else that
// widget's window — with a barrier that takes every click, and it is a route
// on the navigator's stack. Escape and a click on the barrier dismiss it when
// it is dismissible. It opens and closes with a short animation.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    ~ModalOverlay() override;

    Route *route() const { return m_route; }
    // The value it was closed with; null when dismissed.
    QCoro::Task<QVariant> result() const;
    void close(QVariant result = {});
    bool isOpen() const;

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    void setBarrierColor(const QColor &color);
    // Animations off: opens and closes at once.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // Used by the navigator: the closing animation, then `done`.
    void playExit(std::function<void()> done);

protected:
    ModalOverlay(int kind, QWidget *context);
    // Call at the end of the subclass's constructor: places the layer over its host.
    void install(QWidget *context);
    // 0 = hidden .. 1 = fully shown; subclasses place their panel from it.
    double shownFraction() const { return m_fraction; }
    virtual void layoutPanel() = 0;
    // The panel's rectangle, outside of which a click hits the barrier.
    virtual QRect panelRect() const = 0;
    virtual qint64 enterMs() const { return 250; }
    virtual qint64 exitMs() const { return 200; }
    // Animates the shown fraction (from the current value).
    void animateTo(double fraction, qint64 ms, std::function<void()> done = {});

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Route *m_route;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_previousFocus;
    TweenAnimation *m_animation;
    std::function<void()> m_animationDone;
    QColor m_barrier{0, 0, 0, 138};
    double m_fraction = 0;
    bool m_dismissible = true;
    bool m_closing = false;
};
