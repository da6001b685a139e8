#pragma once
#include <QWidget>

#include <functional>

class QLineEdit;

// The top of the Discover tab: the hero, the search row with its tool
// buttons, and the shortcut chips.
class DiscoverHeader : public QWidget {
    Q_OBJECT
public:
    // `submit` gets the submitted text (the screen searches, or reloads the
    // feed when it is blank).
    explicit DiscoverHeader(std::function<void(QString)> submit, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_field; }

private:
    std::function<void(QString)> m_submit;
    QLineEdit *m_field = nullptr;
};
