/*
 * The constructor builds the page once, leaving the translated labels empty; relabel() then fills
 * in the texts and restyle() the colours. A language change runs relabel() again and a palette
 * change runs both, so the widgets are kept and only updated. The product name and the footer
 * lines get their text when they are created and are left alone by relabel(). The listen button
 * pops the page, while the other two copy a link through copyWeb().
 */
#include "ui/profile/about_features_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

#ifndef CLM_OPERATOR_NAME
// A name defined by the build wins over this one. It must be a string literal, as must the two
// filings, because footerLines() passes them to QStringLiteral.
#define CLM_OPERATOR_NAME "Calimora Music"
#endif
#ifndef CLM_OPERATOR_FILING_1
#define CLM_OPERATOR_FILING_1 ""
#endif
#ifndef CLM_OPERATOR_FILING_2
#define CLM_OPERATOR_FILING_2 ""
#endif

namespace {
constexpr int kColumnWidth = 720;
constexpr int kCircleRadius = 22;
constexpr double kCircleAlpha = 0.22;
const QString kProductName = QStringLiteral("Calimora Music");

// Holds translation keys instead of texts, so the table can be constexpr and a language change
// only needs a new lookup.
struct Feature {
    Icons::Name icon;
    const char *titleKey;
    const char *bodyKey;
};

// The order here is the order on the page. relabel() and texts() loop up to kFeatureCount, so the
// count must change together with the table: a shorter list would still compile and leave entries
// with null keys.
constexpr std::array<Feature, AboutFeaturesScreen::kFeatureCount> kFeatures{{
    {Icons::Radio, "about.cloud.title", "about.cloud.body"},
    {Icons::FolderOpen, "about.local.title", "about.local.body"},
    {Icons::PhonelinkRing, "about.wave.title", "about.wave.body"},
    {Icons::MicExternal, "about.karaoke.title", "about.karaoke.body"},
    {Icons::Biotech, "about.dna.title", "about.dna.body"},
    {Icons::Eco, "about.eco.title", "about.eco.body"},
    {Icons::MusicNote, "about.create.title", "about.create.body"},
    {Icons::Devices, "about.devices.title", "about.devices.body"},
}};

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// The feature's icon in the accent colour on a circle of the accent, faint.
class FeatureIcon : public QWidget {
public:
    FeatureIcon(Icons::Name icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        // 2 * 22 = 44 pixels each way; the ellipse fills the whole widget, so only a square one
        // gives a circle.
        setFixedSize(2 * kCircleRadius, 2 * kCircleRadius);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A copy, so that lowering the alpha leaves the shared accent as it is. The colour is read
        // on each paint, which means a repaint is enough to follow a new palette.
        QColor fill = ClmColors::accent;
        fill.setAlphaF(float(kCircleAlpha));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        Icons::paintCentred(p, rect(), m_icon, ClmColors::accent, 22);
    }

private:
    Icons::Name m_icon;
};

} // namespace

AboutFeaturesScreen::AboutFeaturesScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutFeaturesScreen"));
    setFocusPolicy(Qt::ClickFocus);
    // Made without a title; relabel() sets it.
    const ScrollingPage frame = ScrollingPage::make(this, QString());
    m_title = frame.title;

    auto *column = new QWidget(frame.content);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    m_product = Ink::label(kProductName, column, Fonts::display(40), true);
    m_product->setObjectName(QStringLiteral("aboutProduct"));
    v->addWidget(m_product);
    m_lede = Ink::label(QString(), column, bodyFont(16), true);
    m_lede->setObjectName(QStringLiteral("aboutLede"));
    v->addWidget(m_lede);

    v->addSpacing(16);
    m_sectionTitle = Ink::label(QString(), column, Fonts::display(22), true);
    v->addWidget(m_sectionTitle);
    m_sectionSub = Ink::label(QString(), column, bodyFont(14), true);
    v->addWidget(m_sectionSub);
    v->addSpacing(4);

    for (const Feature &feature : kFeatures) {
        auto *row = new QWidget(column);
        row->setObjectName(QStringLiteral("aboutFeature"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(16);
        // Aligned to the top, so the icon stays level with the feature's title when the text
        // beside it is taller.
        h->addWidget(new FeatureIcon(feature.icon, row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel *title = Ink::label(QString(), row, bodyFont(15, QFont::Bold), true);
        QLabel *body = Ink::label(QString(), row, bodyFont(14), true);
        texts->addWidget(title);
        texts->addWidget(body);
        h->addLayout(texts, 1);
        // Both lists grow in the order of kFeatures, and relabel() matches labels to keys by
        // index.
        m_featureTitles.append(title);
        m_featureBodies.append(body);
        v->addWidget(row);
    }

    v->addSpacing(16);
    m_barTitle = Ink::label(QString(), column, Fonts::display(22), true);
    v->addWidget(m_barTitle);
    m_barSub = Ink::label(QString(), column, bodyFont(14), true);
    v->addWidget(m_barSub);

    auto *buttons = new QWidget(column);
    auto *flow = new FlowLayout(buttons, 12);
    flow->setContentsMargins(0, 8, 0, 8);
    m_listen = new BusyButton(BusyButton::Kind::Filled, buttons);
    m_listen->setObjectName(QStringLiteral("aboutListen"));
    m_download = new BusyButton(BusyButton::Kind::Outlined, buttons);
    m_download->setObjectName(QStringLiteral("aboutDownload"));
    m_web = new BusyButton(BusyButton::Kind::Outlined, buttons);
    m_web->setObjectName(QStringLiteral("aboutWeb"));
    flow->addWidget(m_listen);
    flow->addWidget(m_download);
    flow->addWidget(m_web);
    v->addWidget(buttons);

    v->addSpacing(12);
    m_divider = new Divider(column);
    v->addWidget(m_divider);
    v->addSpacing(8);
    // These lines are fixed when the program is built, so they need no key and no later update.
    for (const QString &line : footerLines()) {
        QLabel *label = Ink::label(line, column, bodyFont(12), true);
        label->setAlignment(Qt::AlignHCenter);
        label->setObjectName(QStringLiteral("aboutFooter"));
        m_footer.append(label);
        v->addWidget(label);
    }
    frame.setColumn(column, kColumnWidth, QMargins(24, 8, 24, 40));

    connect(m_listen, &QAbstractButton::clicked, this, [this]() { Navigator::popFrom(this); });
    connect(m_download, &QAbstractButton::clicked, this, [this]() { copyWeb(QStringLiteral("/download")); });
    connect(m_web, &QAbstractButton::clicked, this, [this]() { copyWeb(QStringLiteral("/features")); });

    // The page also works where no LocaleState is provided: m_locale then stays null and strings()
    // falls back to default strings.
    if (AppScope *scope = AppScope::current(); scope && scope->providedTypes().contains(QStringLiteral("LocaleState")))
        m_locale = scope->watch<LocaleState>(this, [this]() { relabel(); });
    // The texts are set again too, because relabel() also renews the display fonts.
    Restyle::follow(this, [this]() {
        restyle();
        relabel();
    });
    // The first fill; until here the translated labels are empty.
    restyle();
    relabel();
}

QStringList AboutFeaturesScreen::shownLines(const QStringList &lines)
{
    QStringList shown;
    for (const QString &line : lines) {
        // Trimming is only for the test: a line of blanks is dropped, while a kept line retains
        // its own spaces.
        if (!line.trimmed().isEmpty())
            shown.append(line);
    }
    return shown;
}

QStringList AboutFeaturesScreen::footerLines()
{
    return shownLines({QStringLiteral(CLM_OPERATOR_NAME), QStringLiteral(CLM_OPERATOR_FILING_1),
                       QStringLiteral(CLM_OPERATOR_FILING_2)});
}

// m_locale is a QPointer, so this also falls back to the defaults once the locale state has been
// destroyed.
AppStrings AboutFeaturesScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

void AboutFeaturesScreen::relabel()
{
    const AppStrings s = strings();
    // Skips equal texts, since a palette change comes through here with nothing new to say.
    const auto set = [](QLabel *label, const QString &text) {
        if (label->text() != text)
            label->setText(text);
    };
    const QString title = s.t(QStringLiteral("about.title"));
    set(m_title, title);
    // The display font is made from the text as well as the size, so a heading needs it again
    // whenever its text changes.
    m_title->setFont(Fonts::display(22, title));
    set(m_lede, s.t(QStringLiteral("about.lede")));
    const QString section = s.t(QStringLiteral("about.section_title"));
    set(m_sectionTitle, section);
    m_sectionTitle->setFont(Fonts::display(22, section));
    set(m_sectionSub, s.t(QStringLiteral("about.section_sub")));
    for (int i = 0; i < kFeatureCount; ++i) {
        set(m_featureTitles.at(i), s.t(QString::fromLatin1(kFeatures.at(i).titleKey)));
        set(m_featureBodies.at(i), s.t(QString::fromLatin1(kFeatures.at(i).bodyKey)));
    }
    const QString bar = s.t(QStringLiteral("about.bar.title"));
    set(m_barTitle, bar);
    m_barTitle->setFont(Fonts::display(22, bar));
    set(m_barSub, s.t(QStringLiteral("about.bar.sub")));
    m_listen->setText(s.t(QStringLiteral("about.cta.listen")));
    m_download->setText(s.t(QStringLiteral("about.cta.download")));
    m_web->setText(s.t(QStringLiteral("about.cta.web")));
    // A new text can change a button's size hint, and this makes the layout ask for it again.
    for (BusyButton *button : {m_listen, m_download, m_web})
        button->updateGeometry();
}

// Headings, the product name and feature titles take the foreground colour, and the remaining
// labels the muted one. A label added to the page needs a place here as well as in texts(), and in
// relabel() if it is translated.
void AboutFeaturesScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_product, ClmColors::fg);
    Ink::set(m_sectionTitle, ClmColors::fg);
    Ink::set(m_barTitle, ClmColors::fg);
    // as_const keeps the loop from detaching the list, which would copy it if it were shared.
    for (QLabel *label : std::as_const(m_featureTitles))
        Ink::set(label, ClmColors::fg);
    for (QLabel *label : {m_lede, m_sectionSub, m_barSub})
        Ink::set(label, ClmColors::muted);
    for (QLabel *label : std::as_const(m_featureBodies))
        Ink::set(label, ClmColors::muted);
    for (QLabel *label : std::as_const(m_footer))
        Ink::set(label, ClmColors::muted);
    // The feature icons hold no colour of their own and only need painting again.
    update();
}

// Reads the labels themselves, so the result is what the page shows in its current language. The
// order is written out by hand and has to follow the constructor's.
QStringList AboutFeaturesScreen::texts() const
{
    QStringList all{m_title->text(), m_product->text(), m_lede->text(), m_sectionTitle->text(), m_sectionSub->text()};
    // Titles and bodies are kept in two lists but read in pairs, one feature after another.
    for (int i = 0; i < kFeatureCount; ++i)
        all << m_featureTitles.at(i)->text() << m_featureBodies.at(i)->text();
    all << m_barTitle->text() << m_barSub->text() << m_listen->text() << m_download->text() << m_web->text();
    all << footerTexts();
    return all;
}

QStringList AboutFeaturesScreen::footerTexts() const
{
    QStringList lines;
    for (const QLabel *label : m_footer)
        lines.append(label->text());
    return lines;
}

void AboutFeaturesScreen::copyWeb(const QString &path)
{
    // Prefers the base of the client in the current scope; without a scope or a client in it, the
    // static current base is used.
    QString base;
    if (AppScope *scope = AppScope::current(); scope && scope->providedTypes().contains(QStringLiteral("ApiClient")))
        base = scope->read<ApiClient>()->base();
    else
        base = ApiClient::currentBase();
    // Joined as they are: the slash between them comes from `path`, as in "/download".
    const QString link = base + path;
    // If the clipboard refuses the text, no message appears, so the snack bar never claims a copy
    // that failed.
    if (!Clipboard::setText(link))
        return;
    if (!Navigator::isShown(this))
        return;
    // The message includes the full link, so the user can see what was copied.
    SnackBarHost::showText(this, strings().t(QStringLiteral("about.link_copied")) + QStringLiteral(": ") + link);
}
