#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class TweenAnimation;

// The app shell's content area: the selected tab's screen. A new screen
// replaces the old one at once (the old one is disposed); the old one's last
// look fades out over it unless the switch is instant. A floating widget
// (the hand-over button) stays above the screens at the bottom right.
class TabSwitcher : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kCrossFadeMs = 200;

    explicit TabSwitcher(QWidget *parent = nullptr);

    QWidget *current() const { return m_current; }
    bool crossFading() const;

    void setFloating(QWidget *floating);
    void placeFloating();
    // Shows `screen` (the switcher takes it) in place of the current one.
    void setScreen(QWidget *screen, bool animate);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class FadeOverlay;

    QPointer<QWidget> m_current;
    FadeOverlay *m_overlay;
    TweenAnimation *m_fade;
    QPointer<QWidget> m_floating;
};
