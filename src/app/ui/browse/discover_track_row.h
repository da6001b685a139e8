#pragma once
#include "platform/json.h"

#include <QWidget>

#include <functional>

class ClmButton;
class PlainLabel;
class QAbstractButton;

// One track of a Discover list: the selection checkbox (or the row number
// when the list is not selectable), title over artist, and a play button.
// A tap toggles a selectable row and plays a numbered one; a double tap and
// the play button play. Enter or Space act as a tap.
class DiscoverTrackRow : public QWidget {
    Q_OBJECT
public:
    DiscoverTrackRow(int number, const JsonMap &track, bool selected, bool selectable, std::function<void()> play,
                     std::function<void()> toggle, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    ClmButton *playButton() const { return m_play; }
    QAbstractButton *checkbox() const { return m_check; }
    QString titleText() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void tap();
    void restyle();

    bool m_selected;
    bool m_selectable;
    bool m_doubleTapped = false;
    std::function<void()> m_playAction;
    std::function<void()> m_toggle;
    QAbstractButton *m_check = nullptr;
    PlainLabel *m_number = nullptr;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    ClmButton *m_play;
};
