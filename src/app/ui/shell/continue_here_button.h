#pragma once
#include <QAbstractButton>
#include <QColor>

// The floating "Continue Here" button of a pending wave hand-over: a pill with
// a phone-link icon and a bold label, "Continue Here · nearby" for an offer
// seen on the local network. A nearby offer has its own colours; others take
// the palette's accent, read at each paint.
class ContinueHereButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kShadow = 14; // room for the shadow around the pill

    explicit ContinueHereButton(QWidget *parent = nullptr);

    void setNearby(bool nearby);
    bool nearby() const { return m_nearby; }
    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_nearby = false;
};
