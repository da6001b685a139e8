/*
 * Builds the widgets of a three-step sign-up form and keeps them in line with a state held
 * elsewhere. User actions leave as signals, and the new state comes back through relabel, which
 * writes it into the texts, marks and buttons. The last state and strings are kept, because new
 * genre chips, a restyle and a click on the terms text need them between two relabels. The widgets
 * are children of the body passed in and start hidden; widgets() hands them out for placing and
 * showing. The stepper, country tile and chips paint themselves from the current colours, while
 * the labels carry theirs in a palette that must be set again on each restyle.
 */
#include "ui/account/sign_up_steps.h"

#include "ui/account/password_meter.h"
#include "ui/account/tint_box.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/flow_layout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Changes two roles in a copy of the widget's palette, so its other colours stay as they are.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

// Makes a caption without text or colour: relabel fills in the text and applyColors the colour.
QLabel *caption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::font(Fonts::poppins(), 12, QFont::DemiBold));
    return label;
}

// The same rule as SignUpMeta::textOf: an absent or null value counts as empty, which lets
// setGenreOptions test for a missing name with isEmpty.
QString textOf(const JsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    return Json::textForm(value);
}

// The three numbered circles of the sign-up steps with their captions,
// joined by thin lines; steps up to the current one are in the accent.
class Stepper : public QWidget {
public:
    explicit Stepper(QWidget *parent) : QWidget(parent) { setFixedHeight(58); }
    // Counts from 0, while the circles show 1 to 3. This and the captions are plain fields, so
    // whoever changes them must call update().
    int step = 0;
    QStringList captions;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = 28;
        // Each step gets a third of the width, with its circle in the middle. At 300 wide the
        // slots are 100 and the first two circles are centred at 50 and 150; the line between them
        // runs from 50 + 14 + 6 = 70 to 150 - 14 - 6 = 130.
        const qreal slot = width() / 3.0;
        auto colorOf = [this](int i) { return i <= step ? ClmColors::accent : ClmColors::muted; };
        for (int i = 1; i < 3; ++i) {
            const qreal x1 = slot * (i - 1) + slot / 2 + d / 2 + 6;
            const qreal x2 = slot * i + slot / 2 - d / 2 - 6;
            // Line i leads to circle i, so it lights up together with the circle at its right end.
            p.setPen(QPen(i <= step ? ClmColors::accent : Painting::withAlpha(ClmColors::muted, 0.45), 2));
            p.drawLine(QPointF(x1, d / 2), QPointF(x2, d / 2));
        }
        for (int i = 0; i < 3; ++i) {
            const QRectF circle(slot * i + slot / 2 - d / 2, 0, d, d);
            const QColor c = colorOf(i);
            if (i <= step) {
                p.setPen(Qt::NoPen);
                p.setBrush(c);
            } else {
                p.setPen(QPen(Painting::withAlpha(c, 0.6), 1.5));
                p.setBrush(Qt::NoBrush);
            }
            p.drawEllipse(circle);
            p.setPen(i <= step ? ClmColors::accentInk : c);
            p.setFont(Fonts::font(Fonts::poppins(), 13, QFont::DemiBold));
            p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
            // Only the current step has a strong caption; steps already done keep their accent
            // circle over a muted one.
            p.setPen(i == step ? ClmColors::fg : ClmColors::muted);
            p.setFont(Fonts::font(Fonts::poppins(), 12, i == step ? QFont::DemiBold : QFont::Normal));
            // value(i) gives an empty text while no captions are set, so painting before the first
            // relabel does no harm.
            p.drawText(QRectF(slot * i, d + 6, slot, 20), Qt::AlignHCenter | Qt::AlignTop, captions.value(i));
        }
    }
};

// The country tile of the taste step: globe, the chosen country (or a
// prompt), and an expand mark. The country's name comes from the backend.
class CountryTile : public QAbstractButton {
public:
    explicit CountryTile(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the tile when the mouse enters or leaves; paintEvent reads underMouse()
        // and would otherwise show an old border.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(48);
        setFocusPolicy(Qt::StrongFocus);
    }
    // True while the text is the prompt and not a country, which only mutes its colour. Setting it
    // does not repaint.
    bool placeholder = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pulled in by half a pixel so that a 1 pixel border falls wholly inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool active = underMouse() || hasFocus();
        p.setPen(QPen(active ? ClmColors::accent : ClmColors::border, active ? 1.5 : 1));
        p.setBrush(ClmColors::bg);
        p.drawRoundedRect(r, 12, 12);
        Icons::paint(p, QRectF(14, r.center().y() - 10, 20, 20), Icons::Public, ClmColors::muted);
        Icons::paint(p, QRectF(r.right() - 34, r.center().y() - 11, 22, 22), Icons::ExpandMore, ClmColors::muted);
        p.setPen(placeholder ? ClmColors::muted : ClmColors::fg);
        p.setFont(Fonts::font(Fonts::poppins(), 14));
        // The text starts 12 after the globe, which ends at 14 + 20 = 34, and stops short of the
        // expand mark. At 300 wide it spans 46 to 255 and the mark starts at 265.5; a longer name
        // is elided.
        const QRectF textRect(46, r.top(), r.width() - 46 - 44, r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
    }
};

// A genre filter chip; its label comes from the backend.
class Chip : public QAbstractButton {
public:
    Chip(const QString &label, QWidget *parent) : QAbstractButton(parent)
    {
        setText(label);
        // A click flips the chip by itself before clicked is sent, so the chip runs ahead of the
        // state until the next relabel confirms or undoes it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
    }
    // Room for the check mark is kept whether the chip is picked or not, so
    // picking one moves nothing; the label is centred in what it leaves.
    QSize sizeHint() const override { return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 30 + kCheck, 34); }
    // Keeps a layout from squeezing the chip below the width of its label, which is painted
    // without eliding.
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr int kCheck = 22;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        p.setPen(QPen(on ? ClmColors::accent : (underMouse() ? Painting::withAlpha(ClmColors::accent, 0.6) : ClmColors::border), 1));
        p.setBrush(on ? Painting::withAlpha(ClmColors::accent, 0.16) : QColor(Qt::transparent));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const qreal textWidth = QFontMetrics(font()).horizontalAdvance(text());
        if (on) {
            Icons::paint(p, QRectF(13, r.center().y() - 9, 18, 18), Icons::Check, ClmColors::accent);
            p.setPen(ClmColors::accent);
            p.setFont(font());
            // For a label 60 wide the chip is 60 + 30 + 22 = 112. The check mark ends at 31, the
            // text starts at 35 and its box ends at 99, which leaves the same 13 on the right as
            // before the mark.
            p.drawText(QRectF(15 + kCheck - 2, r.top(), textWidth + 4, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       text());
            return;
        }
        p.setPen(ClmColors::fg);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }
};
} // namespace

// Both this object and the widgets belong to the body, so nothing here is deleted by hand except
// replaced chips.
SignUpSteps::SignUpSteps(QWidget *body) : QObject(body)
{
    m_stepper = new Stepper(body);
    m_stepper->setObjectName(QStringLiteral("stepper"));

    // Account: the password's strength under its field.
    m_meterBox = new QWidget(body);
    auto *meterColumn = new QVBoxLayout(m_meterBox);
    meterColumn->setContentsMargins(2, 0, 2, 0);
    meterColumn->setSpacing(6);
    m_meter = new PasswordMeter(m_meterBox);
    m_meter->setObjectName(QStringLiteral("passwordMeter"));
    m_meterHint = new QLabel(m_meterBox);
    m_meterHint->setObjectName(QStringLiteral("passwordHint"));
    m_meterHint->setTextFormat(Qt::PlainText);
    m_meterHint->setWordWrap(true);
    m_meterHint->setFont(Fonts::font(Fonts::poppins(), 12));
    meterColumn->addWidget(m_meter);
    meterColumn->addWidget(m_meterHint);

    // Taste: country and genres.
    m_countryCaption = caption(body);
    m_countryTile = new CountryTile(body);
    m_countryTile->setObjectName(QStringLiteral("countryTile"));
    connect(m_countryTile, &QAbstractButton::clicked, this, &SignUpSteps::countryRequested);
    m_genresCaption = caption(body);
    m_genreBox = new QWidget(body);
    // The layout installs itself on the box; setGenreOptions finds it again through layout().
    new FlowLayout(m_genreBox, 8);

    // Confirm: what will be sent, and the terms.
    m_reviewCard = new TintBox(body);
    m_reviewCard->setObjectName(QStringLiteral("reviewCard"));
    auto *reviewColumn = new QVBoxLayout(m_reviewCard);
    reviewColumn->setContentsMargins(18, 16, 18, 16);
    reviewColumn->setSpacing(6);
    m_reviewTitle = new QLabel(m_reviewCard);
    m_reviewTitle->setTextFormat(Qt::PlainText);
    m_reviewTitle->setFont(Fonts::font(Fonts::poppins(), 15, QFont::DemiBold));
    m_reviewLine = new PlainLabel(m_reviewCard);
    m_reviewLine->setObjectName(QStringLiteral("reviewLine"));
    m_reviewLine->setWordWrap(true);
    m_reviewLine->setFont(Fonts::font(Fonts::poppins(), 13));
    m_reviewCountry = new PlainLabel(m_reviewCard);
    m_reviewCountry->setFont(Fonts::font(Fonts::poppins(), 13));
    m_reviewGenres = new PlainLabel(m_reviewCard);
    m_reviewGenres->setWordWrap(true);
    m_reviewGenres->setFont(Fonts::font(Fonts::poppins(), 12));
    reviewColumn->addWidget(m_reviewTitle);
    reviewColumn->addWidget(m_reviewLine);
    reviewColumn->addWidget(m_reviewCountry);
    reviewColumn->addWidget(m_reviewGenres);

    m_termsRow = new QWidget(body);
    auto *termsLayout = new QHBoxLayout(m_termsRow);
    termsLayout->setContentsMargins(0, 0, 0, 0);
    termsLayout->setSpacing(10);
    m_termsBox = new QCheckBox(m_termsRow);
    m_termsBox->setObjectName(QStringLiteral("termsBox"));
    m_termsBox->setCursor(Qt::PointingHandCursor);
    // clicked is sent for the user's clicks but not for setChecked, so relabel can set the box
    // without this signal going out.
    connect(m_termsBox, &QCheckBox::clicked, this, &SignUpSteps::termsToggled);
    m_termsLabel = new QLabel(m_termsRow);
    m_termsLabel->setObjectName(QStringLiteral("termsLabel"));
    m_termsLabel->setTextFormat(Qt::RichText); // our own texts, escaped; the links are ours
    m_termsLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_termsLabel->setWordWrap(true);
    m_termsLabel->setFont(Fonts::font(Fonts::poppins(), 13));
    m_termsLabel->installEventFilter(this);
    // Qt sends an empty link when the mouse leaves one, so m_hoveredLink is empty whenever the
    // mouse is not over a link. eventFilter relies on that.
    connect(m_termsLabel, &QLabel::linkHovered, this, [this](const QString &link) { m_hoveredLink = link; });
    // The label does not open links itself; the two words compared here are the href values
    // written by relabelTerms and must match them.
    connect(m_termsLabel, &QLabel::linkActivated, this, [this](const QString &link) {
        if (link == QLatin1String("terms"))
            Q_EMIT termsOpened();
        else if (link == QLatin1String("privacy"))
            Q_EMIT privacyOpened();
    });
    // Keeps the box beside the first line when the terms text wraps.
    termsLayout->addWidget(m_termsBox, 0, Qt::AlignTop);
    termsLayout->addWidget(m_termsLabel, 1);

    // Back and Next (Create account on the last step).
    m_navRow = new QWidget(body);
    auto *navLayout = new QHBoxLayout(m_navRow);
    navLayout->setContentsMargins(0, 6, 0, 0);
    navLayout->setSpacing(12);
    m_backButton = new BusyButton(BusyButton::Kind::Outlined, m_navRow);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_primaryButton = new BusyButton(BusyButton::Kind::Filled, m_navRow);
    m_primaryButton->setObjectName(QStringLiteral("signUpPrimary"));
    // Next gets twice the width of Back, and the whole row on the first step, where relabel hides
    // Back.
    navLayout->addWidget(m_backButton, 1);
    navLayout->addWidget(m_primaryButton, 2);
    connect(m_backButton, &QPushButton::clicked, this, &SignUpSteps::backRequested);
    connect(m_primaryButton, &QPushButton::clicked, this, &SignUpSteps::nextRequested);

    // Hidden until the user of widgets() shows those of the current step. This class does not show
    // them again itself, and relabel changes only the visibility of parts inside them.
    for (QWidget *w : widgets())
        w->hide();
    Restyle::follow(this, [this]() { applyColors(); });
    // Comes last because it touches labels, card, tile and terms text, which must all exist by
    // now.
    applyColors();
}

// Lists only the outermost widgets: the meter, the review lines, the terms box and the two buttons
// show and hide with the container they sit in. A new top-level widget must be added here, or the
// constructor will not hide it.
QList<QWidget *> SignUpSteps::widgets() const
{
    return {m_stepper,  m_meterBox,   m_countryCaption, m_countryTile, m_genresCaption,
            m_genreBox, m_reviewCard, m_termsRow,       m_navRow};
}

// Replaces all chips. The new ones take their checked state from the last relabel, so options that
// arrive after it still show what was picked.
void SignUpSteps::setGenreOptions(const QList<JsonMap> &options)
{
    // Deleting a chip also removes it from the flow layout and ends its connection; the list must
    // be cleared right after, as it still holds the old pointers.
    qDeleteAll(m_genreChips);
    m_genreChips.clear();
    for (const JsonMap &entry : options) {
        const QString slug = textOf(entry.value(QStringLiteral("slug")));
        QString name = textOf(entry.value(QStringLiteral("name")));
        if (name.isEmpty())
            name = slug;
        auto *chip = new Chip(name, m_genreBox);
        // The object name doubles as the store for the slug: relabel cuts off the 6 characters of
        // "genre:", so "genre:rock" gives back "rock". Prefix and number must change together.
        chip->setObjectName(QStringLiteral("genre:") + slug);
        chip->setChecked(m_state.genres.contains(slug));
        // The slug is captured by value, since the loop's own variable is gone by the time of a
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, slug]() { Q_EMIT genreToggled(slug); });
        m_genreBox->layout()->addWidget(chip);
        m_genreChips.append(chip);
    }
}

// The one way for state to get in. It overwrites whatever the widgets show, so it can be called
// after every change, and calling it twice with the same state changes nothing.
void SignUpSteps::relabel(const State &state, const AppStrings &strings)
{
    m_state = state;
    m_strings = strings;
    auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };

    // The member is held as a plain widget because Stepper is local to this file; the constructor
    // creates no other type for it, so the cast holds. The same goes for the country tile below.
    auto *stepper = static_cast<Stepper *>(m_stepper);
    stepper->step = state.step;
    stepper->captions = {t("auth.step_account"), t("auth.step_taste"), t("auth.step_done")};
    stepper->update();
    m_meter->setScore(state.passwordScore);
    m_meterHint->setText(strings.t(PasswordMeter::hintKey(state.passwordScore)));

    m_countryCaption->setText(t("auth.country"));
    auto *tile = static_cast<CountryTile *>(m_countryTile);
    tile->placeholder = !state.countryLabel;
    tile->setText(state.countryLabel ? *state.countryLabel : t("auth.pick_country"));
    tile->setAccessibleName(t("auth.country"));
    tile->update();
    m_genresCaption->setText(t("auth.genres"));
    for (QAbstractButton *chip : std::as_const(m_genreChips)) {
        const bool on = state.genres.contains(chip->objectName().mid(6));
        // The clicked chip has already flipped itself. If the state did not take the change, this
        // puts the chip back.
        if (chip->isChecked() != on)
            chip->setChecked(on);
    }

    m_reviewTitle->setText(t("auth.review"));
    m_reviewLine->setText(state.reviewLine);
    m_reviewCountry->setText(state.countryLabel.value_or(QString()));
    // A hidden line takes no room in the card's column, so a missing country leaves no gap; the
    // genres line works the same way.
    m_reviewCountry->setVisible(state.countryLabel.has_value());
    m_reviewGenres->setText(state.genres.join(QStringLiteral(" · ")));
    m_reviewGenres->setVisible(!state.genres.isEmpty());
    {
        // Blocks the box's signals while the state is written to it, so that this is not mistaken
        // for a choice by the user.
        const QSignalBlocker block(m_termsBox);
        m_termsBox->setChecked(state.termsAccepted);
    }
    relabelTerms();

    m_backButton->setText(t("common.back"));
    m_backButton->setVisible(state.step > 0);
    m_backButton->setEnabled(!state.busy);
    // Step 2 is the last, so the button that led on until now creates the account.
    m_primaryButton->setText(state.step == 2 ? t("profile.create_account") : t("common.next"));
    m_primaryButton->setBusy(state.busy);
    // Both buttons are off while busy, so a second click cannot send another request for a step.
    m_primaryButton->setEnabled(!state.busy);
}

// Builds the terms text as HTML. The link colour is written into each anchor, so new strings and a
// new accent both mean building the text again.
void SignUpSteps::relabelTerms()
{
    const QString accent = ClmColors::accent.name(QColor::HexRgb);
    auto anchor = [&accent](const QString &href, const QString &text) {
        // The texts are escaped so that a "<" or "&" in a translation shows as itself. The three
        // values go into one arg call, which does not look for place marks in the inserted texts;
        // chained calls would.
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:none\">%3</a>")
            .arg(href, accent, text.toHtmlEscaped());
    };
    const AppStrings &s = m_strings;
    m_termsLabel->setText(s.t(QStringLiteral("auth.agree_prefix")).toHtmlEscaped() + QLatin1Char(' ') +
                          anchor(QStringLiteral("terms"), s.t(QStringLiteral("auth.terms_link"))) +
                          QStringLiteral(" &amp; ") +
                          anchor(QStringLiteral("privacy"), s.t(QStringLiteral("auth.privacy_link"))));
}

// Labels keep their colours in a palette and need new ones; the stepper, tile and chips read the
// colours while painting and only need a repaint. The password meter is left out because it
// follows restyles on its own.
void SignUpSteps::applyColors()
{
    setTextColor(m_meterHint, ClmColors::muted);
    setTextColor(m_countryCaption, ClmColors::fg);
    setTextColor(m_genresCaption, ClmColors::fg);
    m_reviewCard->setColors(Painting::withAlpha(ClmColors::accent, 0.06), ClmColors::border);
    setTextColor(m_reviewTitle, ClmColors::fg);
    setTextColor(m_reviewLine, ClmColors::fg);
    setTextColor(m_reviewCountry, ClmColors::fg);
    setTextColor(m_reviewGenres, ClmColors::muted);
    setTextColor(m_termsLabel, ClmColors::fg);
    relabelTerms(); // the links carry the accent
    m_stepper->update();
    m_countryTile->update();
    for (QAbstractButton *chip : std::as_const(m_genreChips))
        chip->update();
}

bool SignUpSteps::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the terms text outside its links toggles the box.
    if (watched == m_termsLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_hoveredLink.isEmpty() && m_termsLabel->isEnabled()) {
        // Asks for the opposite of the last known state and leaves the box alone; it changes when
        // relabel brings the new state. Over a link the event goes on to the label, which then
        // reports the link.
        Q_EMIT termsToggled(!m_state.termsAccepted);
        return true;
    }
    // Reached with Tab, the terms text goes straight to its first (or, going
    // back, its last) link, so that the stop shows which link Enter opens.
    if (watched == m_termsLabel && event->type() == QEvent::FocusIn && !m_termsLabel->hasSelectedText()) {
        // Focus from a mouse click or from code is left as it is, since only the Tab keys should
        // land on a link.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QPointer<QLabel> label(m_termsLabel);
            const bool forward = reason == Qt::TabFocusReason;
            // Queued because this filter runs before the label has handled the focus event itself;
            // the key must reach it afterwards.
            QMetaObject::invokeMethod(
                this,
                [label, forward]() {
                    // By the time this runs the label may be deleted, may have lost the focus or
                    // may already have a link selected. Another Tab would then move on from the
                    // wrong place.
                    if (!label || !label->hasFocus() || label->hasSelectedText())
                        return;
                    // The label answers Tab by selecting its next link and Backtab by selecting
                    // the previous one, so from no selection these reach the first and the last.
                    // sendEvent delivers before it returns, so the event can live on the stack.
                    QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
                    QCoreApplication::sendEvent(label, &key);
                },
                Qt::QueuedConnection);
        }
    }
    // The focus event is passed on too, as the label must still take the focus normally.
    return QObject::eventFilter(watched, event);
}
