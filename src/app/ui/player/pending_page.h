#pragma once
#include <QWidget>

class PlainLabel;
class QLabel;

// The page that stands in for a screen this version does not have yet: a
// title bar with the screen's title and one centred line saying so.
class PendingPage : public QWidget {
    Q_OBJECT
public:
    explicit PendingPage(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_titleText; }
    // "<title> is not available in this version yet."
    static QString message(const QString &title);

private:
    void restyle();

    QString m_titleText;
    QLabel *m_title = nullptr;
    PlainLabel *m_message = nullptr;
};
