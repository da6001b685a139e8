#pragma once
#include "platform/json.h"

#include <QWidget>

#include <functional>

class ClmButton;
class NetworkImage;
class PlainLabel;

// The featured channel of the Discover tab: its cover behind a dark scrim,
// "SPOTLIGHT", the channel's name and description, and "Listen now".
class DiscoverSpotlight : public QWidget {
    Q_OBJECT
public:
    DiscoverSpotlight(const JsonMap &channel, const QString &coverUrl, std::function<void()> play,
                      QWidget *parent = nullptr);

    // 32 % of the window's height, within 260..340.
    static int heightFor(int windowHeight);

    // Follows the window's height.
    void fitHeight();

    QString nameText() const;
    QString descriptionText() const;
    ClmButton *listenButton() const { return m_listen; }
    NetworkImage *cover() const { return m_cover; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    NetworkImage *m_cover;
    QWidget *m_scrim;
    PlainLabel *m_kicker;
    PlainLabel *m_name;
    PlainLabel *m_description;
    ClmButton *m_listen;
};
