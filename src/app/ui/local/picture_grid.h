#pragma once
#include <QAbstractScrollArea>
#include <QStringList>

class PictureThumbCache;

// The pictures as a scrolling grid of square tiles (at most kMaxTile wide,
// kSpacing apart, kMargin from the edges, rounded corners). Only the tiles on
// screen are painted and only their thumbnails are asked for, so a folder of
// thousands of pictures costs nothing until it is scrolled through. A tile
// that cannot be decoded shows a broken-image sign.
//
// A click on a tile, or Enter, reports activated(position); the current
// tile (set by the owner) carries a ring while the grid has the focus.
class PictureGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxTile = 180;
    static constexpr int kSpacing = 10;
    static constexpr int kMargin = 12;
    static constexpr int kRadius = 12;
    // Thumbnails are decoded at most this large (twice the tile, for sharp
    // tiles on high-density screens).
    static constexpr int kThumbBound = 2 * kMaxTile;

    explicit PictureGrid(QWidget *parent = nullptr);
    ~PictureGrid() override;

    void setPaths(const QStringList &paths);
    const QStringList &paths() const { return m_paths; }
    void setCurrent(int position);
    int current() const { return m_current; }

    int columns() const;
    int tileSize() const;
    // A tile's rect in the viewport; the tile at a viewport point, or -1.
    QRect tileRect(int position) const;
    int tileAt(QPoint viewportPoint) const;
    void scrollToTile(int position);
    // The tiles on screen now, first and last (-1, -1 when none).
    QPair<int, int> visibleTiles() const;

    PictureThumbCache *thumbs() const { return m_thumbs; }

Q_SIGNALS:
    void activated(int position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int rows() const;
    void updateScrollRange();
    void onThumbReady(const QString &path);

    QStringList m_paths;
    int m_current = 0;
    PictureThumbCache *m_thumbs;
};
