#pragma once
#include <QWidget>

#include <functional>

class QPainter;

// A widget that takes no mouse input and paints with a function (antialiased).
class PaintedWidget : public QWidget {
public:
    using PaintFunction = std::function<void(QPainter &, const QRect &)>;

    explicit PaintedWidget(PaintFunction paint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintFunction m_paint;
};
