/*
 * Assembles a page in two steps: make lays out the title bar and an empty scroll area and connects
 * the back button, then setColumn centres the finished column and hands the content to the scroll
 * area. setColumn is meant for one call per frame, as it installs the content's layout.
 */
#include "ui/widgets/scrolling_page.h"

#include "ui/kit/navigator.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/scroll_content.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

ScrollingPage ScrollingPage::make(QWidget *page, const QString &title)
{
    ScrollingPage frame;
    frame.outer = new QVBoxLayout(page);
    frame.outer->setContentsMargins(0, 0, 0, 0);
    frame.outer->setSpacing(0);
    const PageTitleBar bar = PageTitleBar::make(page, title);
    frame.back = bar.back;
    frame.title = bar.title;
    frame.outer->addLayout(bar.row);

    frame.scroll = new QScrollArea(page);
    frame.scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which its height for the width depends on.
    frame.scroll->setWidgetResizable(true);
    frame.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame.scroll->viewport()->setAutoFillBackground(false);
    frame.content = new ScrollContent(frame.scroll);
    frame.outer->addWidget(frame.scroll, 1);

    QPointer<QWidget> self(page);
    QObject::connect(frame.back, &QAbstractButton::clicked, page, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    return frame;
}

void ScrollingPage::setColumn(QWidget *column, int maxWidth, const QMargins &margins) const
{
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(margins);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretches on both sides (not an alignment): the column then gets its
    // real width when heights for the width are worked out.
    centre->addStretch(1);
    // The 100 to 1 stretch gives the column nearly all the width until it reaches its maximum.
    // With 952 available and a maximum of 720, the remaining 232 is split into 116 on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    // Done after the layout is installed, as QScrollArea expects.
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
}
