#pragma once
#include <QWidget>

#include <functional>

class AppStrings;
class ClmButton;
class LocalPlayerState;
class PaintedWidget;
class PlainLabel;

// The mini player's face over the local player: the app's icon, the item's
// title, "Calimora · Local" with the artist and the file type, the
// transport and a progress line.
class LocalMiniBar : public QWidget {
public:
    LocalMiniBar(QWidget *parent, LocalPlayerState *local);

    double fraction() const;
    // Follows the local player's item, the language and the colours, in
    // place.
    void sync(const AppStrings &s);
    // Repaints the parts that read the bound colours when they paint.
    void restyle();

    std::function<void()> onTap;
    PaintedWidget *thumb;
    PlainLabel *title;
    PlainLabel *subtitle;
    ClmButton *queue;
    ClmButton *previous;
    ClmButton *play;
    ClmButton *next;
    PaintedWidget *progress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LocalPlayerState *m_local;
    bool m_pressed = false;
    bool m_video = false;
};
