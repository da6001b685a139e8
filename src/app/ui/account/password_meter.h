#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

// The strength meter of the sign-up password: four equal bars in a row, the
// first `score` of them lit in one colour chosen by the score (1 red,
// 2 amber, 3 the accent, 4 the play colour); unlit bars in the border colour.
// It repaints in the new colours on a restyle.
class PasswordMeter : public QWidget {
    Q_OBJECT
public:
    explicit PasswordMeter(QWidget *parent = nullptr);

    void setScore(int score);
    int score() const { return m_score; }
    // The colour of the lit bars for `score`; invalid for 0.
    static QColor colorFor(int score);
    // The strength of a password, 0 to 4: a point each for 8 and for 12
    // characters, for upper with lower case letters, for a digit and for any
    // other character (at most 4).
    static int scoreOf(const QString &password);
    // The string key of the hint for a score.
    static QString hintKey(int score);

    QSize sizeHint() const override { return QSize(240, 4); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_score = 0;
};
