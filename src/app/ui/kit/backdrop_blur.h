#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

// A surface that shows a blurred copy of what lies beneath it in its window
// (frosted glass), tinted with a colour, inside rounded corners; its children
// draw on top. The copy is taken when the surface is shown, moved or resized,
// and on refresh(): it does not follow changes beneath it by itself, which
// keeps it cheap. A sigma of 0 draws the tint alone.
class BackdropBlur : public QWidget {
    Q_OBJECT
public:
    explicit BackdropBlur(QWidget *parent = nullptr);

    void setSigma(qreal sigma);
    qreal sigma() const { return m_sigma; }
    void setTint(const QColor &tint);
    void setRadius(qreal radius);
    // Takes a new copy of the backdrop (on the next turn of the event loop).
    void refresh();
    // The blurred backdrop last taken (null before the first).
    QImage backdrop() const { return m_backdrop; }
    // Takes the copy now.
    void capture();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void renderBeneath(QImage &target, QWidget *top, const QRect &source);

    QImage m_backdrop;
    // The backdrop and tint inside the rounded outline, as last painted.
    QImage m_face;
    bool m_faceStale = true;
    QColor m_tint;
    qreal m_sigma = 12;
    qreal m_radius = 0;
    bool m_pending = false;
    bool m_capturing = false;
};
