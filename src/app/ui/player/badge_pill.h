#pragma once
#include <QColor>
#include <QFont>
#include <QWidget>

// A rounded pill with a short text, for the badges under a track's title:
// a faint fill and a border in its tone, the text in its ink.
class BadgePill : public QWidget {
public:
    BadgePill(const QString &text, QColor tone, double fillAlpha, QColor ink, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_tone;
    double m_fillAlpha;
    QColor m_ink;
    QFont m_font;
};
