#pragma once
#include <QAbstractButton>

// A compact rounded chip of the lyrics views: the accent colour with the
// accent-ink label while selected, the elevated colour otherwise. A disabled
// chip does not react.
class LyricsChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit LyricsChip(const QString &text, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    void setSmall(bool small);
    // A selected soft chip is drawn on the accent colour at 25 % opacity
    // with the foreground label.
    void setSoft(bool soft);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont chipFont() const;

    bool m_selected = false;
    bool m_small = false;
    bool m_soft = false;
};
