#pragma once
#include <QString>

class ClmButton;
class QHBoxLayout;
class QLabel;
class QWidget;

// The top row of a page pushed over the shell: a back button ("backButton",
// tip "Back", reachable with Tab) and the page's title ("pageTitle", plain
// text in the display face at 22). The caller adds the row to its layout,
// adds any actions after the title, and decides what back does.
struct PageTitleBar {
    QHBoxLayout *row = nullptr;
    ClmButton *back = nullptr;
    QLabel *title = nullptr;

    static PageTitleBar make(QWidget *page, const QString &title);
};
