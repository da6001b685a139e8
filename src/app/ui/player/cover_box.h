#pragma once
#include <QPointer>
#include <QWidget>

// The area that holds a cover: the largest centred square that fits, at most
// `maxSide` on a side, with a soft shadow beneath it when asked for. An
// underlay (a cover that draws its own glows) lies beneath the content, as
// much larger than the square on every side as the box leaves room for (at
// most kUnderlayRoom).
class CoverBox : public QWidget {
public:
    static constexpr int kShadowRoom = 24;
    static constexpr int kUnderlayRoom = 56;

    explicit CoverBox(int maxSide, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    void setUnderlay(QWidget *underlay);
    QWidget *underlay() const { return m_underlay; }
    void setShadow(bool on);
    bool shadow() const { return m_shadow; }
    QRect square() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    int m_maxSide;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_underlay;
    bool m_shadow = false;
};
