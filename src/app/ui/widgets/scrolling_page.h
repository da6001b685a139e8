#pragma once
#include <QMargins>
#include <QString>

class ClmButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The frame of a page pushed over the shell that scrolls as one column: the
// title bar (see PageTitleBar; its back button pops the page) over a scroll
// area without frame or horizontal scroll bar, whose content centres the
// column at most `maxWidth` wide. The page's own background shows through.
//
//   ScrollingPage frame = ScrollingPage::make(this, title);
//   QWidget *column = buildColumn(frame.content); // a child of the content
//   frame.setColumn(column, 720, {24, 8, 24, 48});
struct ScrollingPage {
    QVBoxLayout *outer = nullptr;
    ClmButton *back = nullptr;
    QLabel *title = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;

    // Lays `page` out; it must have no layout yet.
    static ScrollingPage make(QWidget *page, const QString &title);
    // Centres `column`, a child of `content`, inside `margins`.
    void setColumn(QWidget *column, int maxWidth, const QMargins &margins) const;
};
