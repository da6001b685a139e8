#pragma once
#include "l10n/app_strings.h"

#include <QWidget>

class ClmButton;
class PlainLabel;

// The line shown over the library while items are selected: the count, then
// play selected, add to queue, select all and clear, wrapped on an elevated
// box with an accent outline.
class LocalSelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit LocalSelectionBar(QWidget *parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    // Re-labels and re-colours in place.
    void restyle(const AppStrings &strings);

    PlainLabel *countLabel() const { return m_label; }
    ClmButton *playButton() const { return m_play; }
    ClmButton *queueButton() const { return m_queue; }
    ClmButton *selectAllButton() const { return m_all; }
    ClmButton *clearButton() const { return m_clear; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void playSelected();
    void queueSelected();
    void selectAll();
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relabel();

    int m_count = 0;
    QString m_selectedWord;
    PlainLabel *m_label;
    ClmButton *m_play;
    ClmButton *m_queue;
    ClmButton *m_all;
    ClmButton *m_clear;
};
