#pragma once
#include <QWidget>

#include <functional>

class ClmButton;
class PlainLabel;

// What the Discover tab shows when the feed cannot be had: "Connect API",
// the failure's text and a Retry button.
class DiscoverError : public QWidget {
    Q_OBJECT
public:
    DiscoverError(QString message, std::function<void()> retry, QWidget *parent = nullptr);

    QString message() const;
    ClmButton *retryButton() const { return m_retry; }

private:
    void restyle();

    PlainLabel *m_title;
    PlainLabel *m_message;
    ClmButton *m_retry;
};
