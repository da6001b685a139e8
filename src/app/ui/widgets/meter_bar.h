#pragma once
#include <QColor>
#include <QWidget>

#include <functional>

// A horizontal meter: a rounded track the full width, filled from the left
// to the value (0..1). A sliver keeps its round ends: the fill is never
// narrower than the bar is high. The colours are asked for at each paint, so
// a palette switch re-colours the bar on its next repaint.
class MeterBar : public QWidget {
    Q_OBJECT
public:
    using Colour = std::function<QColor()>;

    // The track defaults to the border colour.
    MeterBar(int height, Colour fill, QWidget *parent = nullptr, Colour track = {});

    // Held to 0..1.
    void setValue(double value);
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colour m_fill;
    Colour m_track;
    double m_value = 0;
};
