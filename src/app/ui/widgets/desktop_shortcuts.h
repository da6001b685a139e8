#pragma once
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

#include <optional>

class QKeyEvent;

// Whether typing into `widget` would take a space as text: an editable line,
// text or spin field, or an editable combo box.
bool isEditableTextField(const QWidget *widget);

// Wraps a view and gives it the window's transport keys while the keyboard
// focus is anywhere inside it (pages, sheets and dialogs laid over the child
// included):
//
//   Space (no modifier)            play / pause, unless a text field types it
//   Ctrl+Right / Ctrl+Left         next / previous
//   Alt+Right / Alt+Left           forward / back 10 s
//   Ctrl+Shift+Right / Ctrl+Shift+Left   forward / back 10 s
//
// A key fires only with exactly its modifiers held (the keypad flag aside),
// again on each auto-repeat, and before the focused control's own use of the
// key (Ctrl+arrows in a text field move by word otherwise). Each key goes to
// the local player when it holds a current item, else to the cloud player;
// the players are looked up in the app's scope when the key fires, and the
// player's operation is not awaited.
//
// The wrapper takes the keyboard focus the first time it is shown, so the keys
// work before anything has been clicked.
class DesktopShortcuts : public QWidget {
    Q_OBJECT
public:
    enum class Action { toggle, next, previous, forward, back };

    static constexpr qint64 kSeekStepMs = 10000;

    // Takes `child` and lays it over the whole wrapper.
    explicit DesktopShortcuts(QWidget *child, QWidget *parent = nullptr);
    ~DesktopShortcuts() override;

    QWidget *child() const { return m_child; }

    // The action a key with these modifiers is bound to, if any.
    static std::optional<Action> actionFor(int key, Qt::KeyboardModifiers modifiers);
    // Whether `widget` is the wrapper or lies inside it (same window).
    bool covers(const QWidget *widget) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(QWidget *target, QKeyEvent *key);
    // Runs `action` on the player the routing rule picks; false when the
    // app's players cannot be found.
    bool run(Action action);

    QPointer<QWidget> m_child;
    bool m_shownOnce = false;
};
