#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class Navigator;
class QWidget;
class QWindow;

// Whether a view can be seen at all: it is shown, its window is neither
// minimised nor reported unexposed by the window system, and no page of a
// navigator around it lies over it. Animations follow it so that nothing
// ticks for a view nobody can see.
//
// It watches the view's show and hide events (Qt sends them to every shown
// descendant when an ancestor is hidden or the window is minimised), the
// window's state changes and expose events, and the stacks of the navigators
// that hold the view. A view that is not set (null) counts as always seen.
class ViewActivity : public QObject {
    Q_OBJECT
public:
    explicit ViewActivity(QObject *parent = nullptr);
    ~ViewActivity() override;

    void setView(QWidget *view);
    QWidget *view() const { return m_view; }
    bool isActive() const { return m_active; }

    // True when a page of a navigator that holds `view` lies in place over
    // the page (or sheet, or dialog) that holds it.
    static bool isCovered(const QWidget *view);

Q_SIGNALS:
    void activeChanged(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hook();
    void unhook();
    void evaluate();
    bool computeActive() const;

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    // As plain objects: a navigator being destroyed is no Navigator any more.
    QList<QPointer<QObject>> m_navigators;
    bool m_unexposed = false;
    bool m_hadView = false;
    bool m_active = true;
};
