#pragma once
#include <QAbstractButton>

// A mood of the Discover tab: a rounded pill, filled with the accent colour
// while selected. Enter and Space press it.
class DiscoverMoodChip : public QAbstractButton {
    Q_OBJECT
public:
    DiscoverMoodChip(const QString &label, bool selected, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_selected;
};
