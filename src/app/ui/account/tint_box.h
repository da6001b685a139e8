#pragma once
#include <QColor>
#include <QWidget>

// A rounded, tinted box behind other widgets (the error banner, the review
// card of the sign-up form). The owner sets its colours again after a
// restyle.
class TintBox : public QWidget {
    Q_OBJECT
public:
    explicit TintBox(QWidget *parent = nullptr);

    void setColors(const QColor &fill, const QColor &outline);
    QColor fill() const { return m_fill; }
    QColor outline() const { return m_outline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_outline;
};
