#pragma once
#include <QPointer>
#include <QWidget>

// The area that holds a cover: the largest centred square that fits, at most
// `maxSide` on a side, with a soft shadow beneath it when asked for.
class CoverBox : public QWidget {
public:
    static constexpr int kShadowRoom = 24;

    explicit CoverBox(int maxSide, QWidget *parent = nullptr);

    void setContent(QWidget *content);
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
    bool m_shadow = false;
};
