#pragma once
#include <QList>
#include <QWidget>

// A centred row of chips that wraps onto further centred rows when the
// width runs out.
class LyricsChipRow : public QWidget {
    Q_OBJECT
public:
    explicit LyricsChipRow(QWidget *parent = nullptr, int gap = 8);

    void addChip(QWidget *chip);
    // Places the chips again after a change of their sizes.
    void relayout();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;

    QList<QWidget *> m_chips;
    int m_gap;
};
