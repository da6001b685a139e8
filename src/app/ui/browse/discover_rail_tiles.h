#pragma once
#include <QScrollArea>
#include <QWidget>

#include <functional>

class NetworkImage;
class PlainLabel;
class QHBoxLayout;

// The tiles of the Discover tab's horizontal rails. Each shows what it is
// given and calls its tap action on a click, Enter or Space.
class DiscoverRailTile : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Station, Album, Artist };

    DiscoverRailTile(Kind kind, const QString &name, const QString &subtitle, const QString &coverUrl,
                     std::function<void()> tap, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString nameText() const;
    QString subtitleText() const;
    // The letter (or "?"/"C") drawn when there is no cover.
    QString placeholderText() const;
    NetworkImage *cover() const { return m_cover; }
    bool hovered() const { return m_hover; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    Kind m_kind;
    std::function<void()> m_tap;
    NetworkImage *m_cover;
    PlainLabel *m_placeholder;
    PlainLabel *m_name;
    PlainLabel *m_subtitle = nullptr;
    QWidget *m_badge = nullptr;
    bool m_hover = false;
};

// A horizontal rail: a row of tiles that scrolls sideways, `height` high.
class DiscoverRail : public QScrollArea {
    Q_OBJECT
public:
    DiscoverRail(int height, QWidget *parent = nullptr);

    void addTile(QWidget *tile);
    QList<QWidget *> tiles() const { return m_tiles; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QHBoxLayout *m_row;
    QList<QWidget *> m_tiles;
};
