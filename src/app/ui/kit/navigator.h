#pragma once
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Route;
class TweenAnimation;

// The window's stack of routes: full pages, and the bottom sheets and dialogs
// opened over them. A pushed page slides in from the right and covers what
// lies beneath; popping the top route hands its result to whoever awaits the
// push. Sheets, dialogs and snack bars of widgets inside the navigator are
// laid over the whole navigator.
//
// Async code in a view checks `Navigator::stillShown` after every wait: a
// widget whose page, sheet or dialog was closed, or that was destroyed, is no
// longer shown, and the code must leave it alone.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTransitionMs = 250;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that holds `widget`, or null.
    static Navigator *of(const QWidget *widget);

    // True while `widget` exists and no page, sheet or dialog around it has
    // been closed.
    template<typename T>
    static bool stillShown(const QPointer<T> &widget)
    {
        return isShown(widget.data());
    }
    // The same for a widget known to be alive.
    static bool isShown(const QWidget *widget);

    // The first page (any stack is dropped).
    void setHome(QWidget *home);
    // Pushes `page` (the navigator takes it); completes with the value the
    // page is popped with, null when it is popped without one or goes away.
    QCoro::Task<QVariant> push(QWidget *page);
    // Replaces the top page by `page`; the old page's opener gets `result`.
    QCoro::Task<QVariant> replace(QWidget *page, QVariant result = {});
    // Closes the top route (page, sheet or dialog) with `result`. False on
    // the home page.
    bool pop(QVariant result = {});
    bool canPop() const { return m_stack.size() > 1; }
    // Pops when there is something above the home page.
    bool maybePop(QVariant result = {}) { return canPop() && pop(std::move(result)); }
    // Pops every route above the home page.
    void popToHome();
    // Closes the top route of the navigator that holds `widget`; for a sheet
    // or dialog outside any navigator, closes that one.
    static bool popFrom(const QWidget *widget, QVariant result = {});
    // What Escape does: closes the top route when it may be dismissed (a
    // sheet or dialog marked not dismissible stays). False when nothing closed.
    bool dismissTop();

    int depth() const { return int(m_stack.size()); }
    QWidget *currentPage() const;
    QList<Route *> routes() const { return m_stack; }

    void setAnimationsEnabled(bool enabled) { m_animations = enabled; }
    bool animationsEnabled() const { return m_animations; }

    // Used by sheets and dialogs.
    void pushRoute(Route *route);
    void removeRoute(Route *route, QVariant result);

Q_SIGNALS:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Escape that no control inside a page took closes the top route.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<QVariant> pushPage(QWidget *page, bool animate);
    void slidePage(QWidget *page, double from, double to, std::function<void()> done);
    void settleVisibility();
    void raiseFloating();
    // Moves the keyboard focus into the top route when it is not there, so
    // that Tab and Escape act on what is shown.
    void focusTop();
    // Keeps the stack in step with routes whose widgets are deleted directly.
    void watch(Route *route);
    void unwatch(Route *route);

    QList<Route *> m_stack;
    QList<QPointer<QWidget>> m_leaving;
    bool m_animations = true;
};
