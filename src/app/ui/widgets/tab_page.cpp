/*
 * Lays out a screen as one column: a title, an optional line under it and a content area that
 * takes the spare height. The constructor creates the widgets and spacing once, while restyle()
 * fills in texts, fonts and colours and runs again whenever Restyle::follow() calls back. Screens
 * add their own widgets to the layout that body() returns.
 */
#include "ui/widgets/tab_page.h"

#include "ui/kit/clm_colors.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QApplication>
#include <QVBoxLayout>

TabPage::TabPage(const QString &titleKey, const QString &subtitleKey, QWidget *parent)
    : QWidget(parent), m_titleKey(titleKey), m_subtitleKey(subtitleKey), m_title(new PlainLabel(this)),
      m_subtitle(new PlainLabel(this))
{
    // Without a scope m_locale stays null, and strings() then falls back to a default AppStrings.
    if (AppScope *scope = AppScope::current())
        m_locale = scope->read<LocaleState>();
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargins);
    column->setSpacing(0);

    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setElideMode(Qt::ElideRight);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_title);

    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    QFont subtitleFont = QApplication::font();
    subtitleFont.setPixelSize(14);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setWordWrap(true);
    m_subtitle->setMaxLines(2);
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The hidden label still joins the column but takes no room there, so only the 6 px above it
    // must be left out.
    if (subtitleKey.isEmpty())
        m_subtitle->hide();
    else
        column->addSpacing(6);
    column->addWidget(m_subtitle);
    column->addSpacing(kTitleGap);

    // The content takes the rest of the height; the texts above keep theirs.
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("pageContent"));
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(16);
    column->addWidget(content, 1);

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
}

QString TabPage::title() const { return m_title->text(); }

QString TabPage::subtitle() const { return m_subtitle->text(); }

AppStrings TabPage::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

void TabPage::restyle()
{
    const AppStrings s = strings();
    m_title->setText(s.t(m_titleKey));
    // The font is picked from the text just set, so this line has to follow setText().
    m_title->setFont(Fonts::display(kTitleSize, m_title->text()));
    if (!m_subtitleKey.isEmpty())
        m_subtitle->setText(s.t(m_subtitleKey));

    // Starts from the present palette so that only these two roles change. The Window colour shows
    // because the constructor turned on background filling.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ClmColors::bg);
    pal.setColor(QPalette::WindowText, ClmColors::fg);
    setPalette(pal);
    // The subtitle gets its own text colour, set after the page's palette, so it does not inherit
    // the title's.
    QPalette subPal = m_subtitle->palette();
    subPal.setColor(QPalette::WindowText, ClmColors::muted);
    m_subtitle->setPalette(subPal);
}
