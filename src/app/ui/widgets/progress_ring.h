#pragma once
#include <QWidget>

class AnimationTicker;

// The turning ring a page shows in its middle while its content loads.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 36;
    static constexpr qint64 kTurnMs = 1000;

    explicit ProgressRing(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AnimationTicker *m_ticker;
    double m_turn = 0; // 0..1
};
