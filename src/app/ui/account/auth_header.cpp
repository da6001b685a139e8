/*
 * Builds and paints the top of the sign-in panel: a gradient band with title and subtitle, the
 * language drop-down and the two-part mode switch. The constructor creates the widgets without
 * texts; relabel() fills these in and sets the drop-down and segments to match the locale and mode
 * it is given. User choices go out through the languageChosen and modeChosen signals, and the
 * header keeps no copy of either choice apart from what its controls show. Colours take two paths:
 * applyColors() writes them into palettes and a style sheet, while the custom-painted widgets read
 * ClmColors each time they paint.
 */
#include "ui/account/auth_header.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Works on a copy of the widget's palette, so its other roles keep their values. QLabel draws with
// WindowText; Text is set too for a widget that draws with that role.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

// The hero band at the top of the panel: the accent colour running into the
// secondary, a round badge with an equaliser.
class HeroBand : public QWidget {
public:
    explicit HeroBand(QWidget *parent) : QWidget(parent) { setMinimumHeight(112); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const QPainterPath shape = Painting::roundedRect(r, 20, 20, 0, 0);
        p.fillPath(shape, Painting::linearGradient(r.topLeft(), r.bottomRight(),
                                                   {ClmColors::accent, ClmColors::accent.darker(115), ClmColors::secondary}));
        // Soft rings for depth.
        p.setPen(QPen(Painting::withAlpha(ClmColors::accentInk, 0.10), 18));
        p.setBrush(Qt::NoBrush);
        // The rings are centred 40 px in from the right edge and 10 px below the top, so with
        // radii of 70 and 120 they run past the band. The clip cuts them along the band's own
        // outline.
        p.setClipPath(shape);
        p.drawEllipse(QPointF(r.right() - 40, r.top() + 10), 70, 70);
        p.drawEllipse(QPointF(r.right() - 40, r.top() + 10), 120, 120);
        p.setClipping(false);
        // The badge spans x 28 to 80 and its halo reaches 85. The text row's left margin of 104 in
        // the constructor depends on these numbers, so change them together.
        const QRectF badge(28, r.center().y() - 26, 52, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::withAlpha(ClmColors::accentInk, 0.18));
        p.drawEllipse(badge.adjusted(-5, -5, 5, 5));
        p.setBrush(ClmColors::accentInk);
        p.drawEllipse(badge);
        Icons::paint(p, badge.adjusted(12, 12, -12, -12), Icons::Equalizer, ClmColors::accent);
    }
};

// The two-segment mode switch's background.
class SegmentFrame : public QWidget {
public:
    explicit SegmentFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::bg);
        // The half-pixel inset centres the 1 px border on whole pixels, which keeps its straight
        // edges sharp under antialiasing.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// One segment of the mode switch; the selected one is tinted with the accent.
class Segment : public QPushButton {
public:
    Segment(Icons::Name icon, QWidget *parent) : QPushButton(parent), m_icon(icon)
    {
        // Qt toggles a checkable button before it emits clicked(), and nothing here groups the two
        // segments. The checked states of the pair are therefore settled by relabel(), not by the
        // click.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab, but a mouse click does not take the focus away from the field being
        // typed in.
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(40);
        setFont(Fonts::font(Fonts::poppins(), 13, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3 px inset leaves room for the focus ring: it lies 1 px outside this rectangle and
        // its 2 px pen adds another, so it ends 1 px inside the widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        const bool on = isChecked();
        if (on) {
            p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.55), 1));
            p.setBrush(Painting::withAlpha(ClmColors::accent, 0.16));
            p.drawRoundedRect(r, 11, 11);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Painting::withAlpha(ClmColors::fg, 0.05));
            p.drawRoundedRect(r, 11, 11);
        }
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.8), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), 12, 12);
        }
        const QColor ink = on ? ClmColors::accent : ClmColors::muted;
        const QFontMetrics fm(font());
        // Icon, gap and text are centred as one group. With a text 60 px wide, w is 88; around a
        // centre of 100 the icon starts at 56 and the text at 84.
        const int w = 20 + 8 + fm.horizontalAdvance(text());
        const qreal x = r.center().x() - w / 2.0;
        Icons::paint(p, QRectF(x, r.center().y() - 10, 20, 20), m_icon, ink);
        p.setPen(on ? ClmColors::accent : ClmColors::fg);
        p.setFont(font());
        p.drawText(QRectF(x + 28, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    Icons::Name m_icon;
};

// The language drop-down, with its own expand mark (the style sheet that
// rounds it drops the toolkit's arrow).
class LanguageBox : public QComboBox {
public:
    explicit LanguageBox(QWidget *parent) : QComboBox(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints the box and current text first, so the mark and focus ring land on
        // top. The mark covers width - 30 to width - 10, inside the 30 px drop-down strip that
        // applyColors() reserves in the style sheet.
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, QRectF(width() - 30, height() / 2.0 - 10, 20, 20), Icons::ExpandMore, ClmColors::muted);
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.8), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
    }
};
} // namespace

AuthHeader::AuthHeader(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Hero: badge, title and subtitle on the accent band.
    m_hero = new HeroBand(this);
    auto *heroRow = new QHBoxLayout(m_hero);
    heroRow->setContentsMargins(104, 20, 28, 20);
    auto *heroText = new QVBoxLayout;
    heroText->setSpacing(4);
    m_heroTitle = new QLabel(m_hero);
    m_heroTitle->setObjectName(QStringLiteral("heroTitle"));
    m_heroTitle->setTextFormat(Qt::PlainText);
    m_heroSubtitle = new PlainLabel(m_hero);
    m_heroSubtitle->setWordWrap(true);
    m_heroSubtitle->setFont(Fonts::font(Fonts::poppins(), 13));
    heroText->addWidget(m_heroTitle);
    heroText->addWidget(m_heroSubtitle);
    heroRow->addLayout(heroText, 1);
    outer->addWidget(m_hero);

    auto *inner = new QWidget(this);
    auto *column = new QVBoxLayout(inner);
    // The side margins equal AuthGate::kFormMargin, the margin of the form's column; a change to
    // one needs the other.
    column->setContentsMargins(28, 22, 28, 0);
    column->setSpacing(16);
    outer->addWidget(inner);

    // UI language.
    auto *langRow = new QHBoxLayout;
    langRow->setSpacing(12);
    m_langCaption = new QLabel(inner);
    m_langCaption->setTextFormat(Qt::PlainText);
    m_langCaption->setFont(Fonts::font(Fonts::poppins(), 12, QFont::DemiBold));
    m_langCombo = new LanguageBox(inner);
    m_langCombo->setObjectName(QStringLiteral("uiLanguage"));
    m_langCombo->setCursor(Qt::PointingHandCursor);
    m_langCombo->setFont(Fonts::font(Fonts::poppins(), 13));
    m_langCombo->setMinimumWidth(170);
    m_langCombo->setMinimumHeight(36);
    // The language code travels as item data beside the displayed name. The signal below sends
    // that code, and relabel() finds the entry by it.
    for (const QString &code : AppStrings::supportedLanguages())
        m_langCombo->addItem(AppStrings::languageName(code), code);
    // activated() fires for a choice made by the user, even of the entry already shown, and not
    // for setCurrentIndex().
    connect(m_langCombo, &QComboBox::activated, this,
            [this](int index) { Q_EMIT languageChosen(m_langCombo->itemData(index).toString()); });
    langRow->addWidget(m_langCaption);
    langRow->addStretch(1);
    langRow->addWidget(m_langCombo);
    column->addLayout(langRow);

    // Mode switch.
    m_segments = new SegmentFrame(inner);
    auto *segRow = new QHBoxLayout(m_segments);
    segRow->setContentsMargins(2, 2, 2, 2);
    segRow->setSpacing(0);
    m_signInSegment = new Segment(Icons::Login, m_segments);
    m_signInSegment->setObjectName(QStringLiteral("signInSegment"));
    m_signUpSegment = new Segment(Icons::PersonAdd, m_segments);
    m_signUpSegment->setObjectName(QStringLiteral("signUpSegment"));
    segRow->addWidget(m_signInSegment);
    segRow->addWidget(m_signUpSegment);
    // clicked() is used rather than toggled() because setChecked() in relabel() would emit
    // toggled() and report a mode nobody chose.
    connect(m_signInSegment, &QPushButton::clicked, this, [this]() { Q_EMIT modeChosen(false); });
    connect(m_signUpSegment, &QPushButton::clicked, this, [this]() { Q_EMIT modeChosen(true); });
    column->addWidget(m_segments);

    // applyColors() dereferences the widgets created above, so both lines must stay at the end.
    // The direct call gives the header its first colours.
    Restyle::follow(this, [this]() { applyColors(); });
    applyColors();
}

QString AuthHeader::title() const { return m_heroTitle->text(); }

// Can be called again at any time for a new language or mode: it replaces texts and selection in
// place and emits neither of the header's own signals.
void AuthHeader::relabel(const AppStrings &strings, bool signUp, const QString &locale)
{
    auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    m_heroTitle->setText(signUp ? t("profile.create_account") : t("auth.signin"));
    // The font is picked with the title's text as input, so it must be set after the text and
    // again whenever the text changes.
    m_heroTitle->setFont(Fonts::display(24, m_heroTitle->text()));
    m_heroSubtitle->setText(signUp ? t("auth.signup_hint") : t("profile.account_hint"));
    m_langCaption->setText(t("profile.ui_lang"));
    m_langCombo->setAccessibleName(t("profile.ui_lang"));
    m_langCombo->setToolTip(t("profile.ui_lang"));
    const int langIndex = m_langCombo->findData(locale);
    // findData() gives -1 for a locale not in the list, and the current entry then stays. The
    // blocker keeps the combo box from announcing a change that came from the program.
    if (langIndex >= 0 && langIndex != m_langCombo->currentIndex()) {
        const QSignalBlocker block(m_langCombo);
        m_langCombo->setCurrentIndex(langIndex);
    }
    m_signInSegment->setText(t("auth.signin"));
    m_signUpSegment->setText(t("auth.signup"));
    m_signInSegment->setChecked(!signUp);
    m_signUpSegment->setChecked(signUp);
}

// The palettes and the style sheet hold copies of the colours, so this must run again after a
// palette change. The selection background is written as HexArgb because the plain name() form
// would drop its 0.18 alpha.
void AuthHeader::applyColors()
{
    setTextColor(m_heroTitle, ClmColors::accentInk);
    setTextColor(m_heroSubtitle, Painting::withAlpha(ClmColors::accentInk, 0.88));
    setTextColor(m_langCaption, ClmColors::fg);
    // In the form's own colours, rounded like the fields.
    m_langCombo->setStyleSheet(
        QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 4px 12px; background: %2; color: %3; }"
                       "QComboBox:hover, QComboBox:focus { border-color: %4; }"
                       "QComboBox::drop-down { border: none; width: 30px; }"
                       "QComboBox QAbstractItemView { background: %5; color: %3; border: 1px solid %1; outline: none;"
                       " selection-background-color: %6; selection-color: %3; padding: 4px; }")
            .arg(ClmColors::border.name(), ClmColors::bg.name(), ClmColors::fg.name(), ClmColors::accent.name(),
                 ClmColors::elevated.name(), Painting::withAlpha(ClmColors::accent, 0.18).name(QColor::HexArgb)));
    // These widgets look up their colours while painting, so a repaint is enough to bring them up
    // to date.
    m_hero->update();
    m_segments->update();
    m_signInSegment->update();
    m_signUpSegment->update();
}
