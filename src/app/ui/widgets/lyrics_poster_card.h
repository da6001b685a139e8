#pragma once
#include <QWidget>

class NetworkImage;

// The poster's dark card with rounded corners; with a cover, the cover fills
// it under a black veil at 55 % so that white text stays readable.
class LyricsPosterCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 18;

    explicit LyricsPosterCard(QWidget *parent = nullptr);

    // An empty URL shows the plain card.
    void setCoverUrl(const QString &url);
    NetworkImage *cover() const { return m_cover; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    NetworkImage *m_cover;
    QWidget *m_veil;
};
