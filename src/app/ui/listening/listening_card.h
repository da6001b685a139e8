#pragma once
#include <QWidget>

class QVBoxLayout;

// The rounded card the listening pages place their sections in: the
// palette's card colour, corners of radius 18, a one-pixel outline in the
// border colour and 16 pixels of padding around the content. It paints with
// the current colours, so a palette switch only needs a repaint.
class ListeningCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 18;
    static constexpr int kPadding = 16;

    explicit ListeningCard(QWidget *parent = nullptr);

    // Where the card's content goes.
    QVBoxLayout *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_body;
};
