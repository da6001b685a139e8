#pragma once
#include <QLabel>
#include <QString>

// One line of plain text, cut with an ellipsis at its end when it does not
// fit; fullText() keeps the whole text. The tool tip is left to the owner.
class ElidedLine : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLine(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
};

// A tool tip that shows `text` as written, even when it looks like markup
// (the toolkit guesses rich text in tool tips). Empty for an empty text.
QString plainToolTip(const QString &text);
