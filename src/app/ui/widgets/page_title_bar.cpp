/*
 * Builds the title row of a pushed page in one call: the button and label become children of the
 * page, while the row layout has no parent until the caller inserts it.
 */
#include "ui/widgets/page_title_bar.h"

#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/widgets/clm_button.h"

#include <QHBoxLayout>
#include <QLabel>

PageTitleBar PageTitleBar::make(QWidget *page, const QString &title)
{
    PageTitleBar bar;
    bar.row = new QHBoxLayout();
    bar.row->setContentsMargins(8, 8, 16, 8);
    bar.row->setSpacing(8);
    bar.back = new ClmButton(Icons::Back, page);
    bar.back->setObjectName(QStringLiteral("backButton"));
    bar.back->setToolTip(QStringLiteral("Back"));
    bar.back->setFocusPolicy(Qt::StrongFocus);
    bar.title = new QLabel(title, page);
    bar.title->setObjectName(QStringLiteral("pageTitle"));
    bar.title->setTextFormat(Qt::PlainText);
    bar.title->setFont(Fonts::display(22, title));
    bar.row->addWidget(bar.back);
    // The stretch hands the title all spare width, so widgets appended afterwards sit at the right
    // edge.
    bar.row->addWidget(bar.title, 1);
    return bar;
}
