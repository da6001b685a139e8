#include "ui/account/auth_gate.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "ui/kit/clm_colors.h"
#include "domain/desktop/external_links.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/theme_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/tween_animation.h"
#include "ui/account/country_sheet.h"
#include "ui/account/forgot_sheet.h"
#include "ui/account/password_meter.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
const QColor kErrorRed = QColor::fromRgba(0xFFE5484D);

void setTextColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

QLabel *caption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::font(Fonts::poppins(), 12, QFont::DemiBold));
    setTextColor(label, ClmColors::fg);
    return label;
}

QString textOf(const JsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    return Json::textForm(value);
}

// The entries of a list of objects; anything else in the list is dropped.
QList<JsonMap> objectsOf(const JsonValue &value)
{
    QList<JsonMap> out;
    if (!value.isArray())
        return out;
    for (const JsonValue &item : value.toArray())
        if (item.isMap())
            out.append(item.toMap());
    return out;
}

QString labelOfCountry(const JsonMap &entry)
{
    QString name = textOf(entry.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = textOf(entry.value(QStringLiteral("code")));
    return (textOf(entry.value(QStringLiteral("flag"))) + QLatin1Char(' ') + name).trimmed();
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
        p.setClipPath(shape);
        p.drawEllipse(QPointF(r.right() - 40, r.top() + 10), 70, 70);
        p.drawEllipse(QPointF(r.right() - 40, r.top() + 10), 120, 120);
        p.setClipping(false);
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
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// One segment of the mode switch; the selected one is tinted with the accent.
class Segment : public QPushButton {
public:
    Segment(Icons::Name icon, QWidget *parent) : QPushButton(parent), m_icon(icon)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        setFont(Fonts::font(Fonts::poppins(), 13, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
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
        const QColor ink = on ? ClmColors::accent : ClmColors::muted;
        const QFontMetrics fm(font());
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

// The three numbered circles of the sign-up steps with their captions,
// joined by thin lines; steps up to the current one are in the accent.
class Stepper : public QWidget {
public:
    explicit Stepper(QWidget *parent) : QWidget(parent) { setFixedHeight(58); }
    int step = 0;
    QStringList captions;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = 28;
        const qreal slot = width() / 3.0;
        auto colorOf = [this](int i) { return i <= step ? ClmColors::accent : ClmColors::muted; };
        for (int i = 1; i < 3; ++i) {
            const qreal x1 = slot * (i - 1) + slot / 2 + d / 2 + 6;
            const qreal x2 = slot * i + slot / 2 - d / 2 - 6;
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
            p.setPen(i == step ? ClmColors::fg : ClmColors::muted);
            p.setFont(Fonts::font(Fonts::poppins(), 12, i == step ? QFont::DemiBold : QFont::Normal));
            p.drawText(QRectF(slot * i, d + 6, slot, 20), Qt::AlignHCenter | Qt::AlignTop, captions.value(i));
        }
    }
};

// The country tile of step 2: globe, the chosen country (or a prompt), and
// an expand mark. The country's name comes from the backend.
class CountryTile : public QAbstractButton {
public:
    explicit CountryTile(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(48);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool placeholder = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool active = underMouse() || hasFocus();
        p.setPen(QPen(active ? ClmColors::accent : ClmColors::border, active ? 1.5 : 1));
        p.setBrush(ClmColors::bg);
        p.drawRoundedRect(r, 12, 12);
        Icons::paint(p, QRectF(14, r.center().y() - 10, 20, 20), Icons::Public, ClmColors::muted);
        Icons::paint(p, QRectF(r.right() - 34, r.center().y() - 11, 22, 22), Icons::ExpandMore, ClmColors::muted);
        p.setPen(placeholder ? ClmColors::muted : ClmColors::fg);
        p.setFont(Fonts::font(Fonts::poppins(), 14));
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
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
        // The check mark makes a selected chip wider.
        connect(this, &QAbstractButton::toggled, this, [this]() { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        const int check = isChecked() ? 22 : 0;
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 30 + check, 34);
    }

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
        qreal x = 15;
        if (on) {
            Icons::paint(p, QRectF(x - 2, r.center().y() - 9, 18, 18), Icons::Check, ClmColors::accent);
            x += 20;
        }
        p.setPen(on ? ClmColors::accent : ClmColors::fg);
        p.setFont(font());
        p.drawText(QRectF(x, r.top(), r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The language drop-down, with its own expand mark (the style sheet that
// rounds it drops the toolkit's arrow).
class LanguageBox : public QComboBox {
public:
    explicit LanguageBox(QWidget *parent) : QComboBox(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, QRectF(width() - 30, height() / 2.0 - 10, 20, 20), Icons::ExpandMore, ClmColors::muted);
    }
};

// A rounded, tinted box behind other widgets (review card, error banner).
class TintBox : public QWidget {
public:
    TintBox(QWidget *parent) : QWidget(parent) {}
    QColor fill;
    QColor outline;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(outline, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};
} // namespace

AuthGate::AuthGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthGate"));
    m_scope = AppScope::current();
    if (!m_scope)
        throw StateError(QStringLiteral("The sign-in form needs the app's state objects"));
    m_auth = m_scope->read<AuthState>();
    m_locale = m_scope->watch<LocaleState>(this, [this]() { sync(); });
    buildWidgets();
    relayout(false);
    sync();
}

AuthGate::~AuthGate() { dispose(); }

void AuthGate::dispose()
{
    m_disposed = true;
    m_emailTimer.cancel();
    m_smsTimer.cancel();
}

bool AuthGate::stillShown(const QPointer<AuthGate> &gate)
{
    return gate && !gate->m_disposed && Navigator::isShown(gate.data());
}

AppStrings AuthGate::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

QString AuthGate::emailNote() const { return m_emailNoteKey.isEmpty() ? QString() : strings().t(m_emailNoteKey); }

// ---------------------------------------------------------------------------
// Rules

int AuthGate::_passwordScore(const QString &password)
{
    int score = 0;
    if (password.size() >= 8)
        ++score;
    if (password.size() >= 12)
        ++score;
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar c : password) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            upper = true;
        else if (u >= 'a' && u <= 'z')
            lower = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else
            other = true;
    }
    if (upper && lower)
        ++score;
    if (digit)
        ++score;
    if (other)
        ++score;
    return qMin(score, 4);
}

QString AuthGate::_passwordHint(int score)
{
    switch (qBound(0, score, 4)) {
    case 0: return QStringLiteral("auth.pwd_weak");
    case 1: return QStringLiteral("auth.pwd_fair");
    case 2: return QStringLiteral("auth.pwd_ok");
    case 3: return QStringLiteral("auth.pwd_good");
    default: return QStringLiteral("auth.pwd_strong");
    }
}

QString AuthGate::_initialCountry(const QString &detected, const QString &locale)
{
    const QString d = detected.toUpper();
    if (d.size() == 2)
        return d;
    // "ko", "ko_KR", "ko-KR": the country part when there is one.
    const QStringList parts = locale.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    for (int i = 1; i < parts.size(); ++i)
        if (parts.at(i).size() == 2 && parts.at(i).at(0).isLetter())
            return parts.at(i).toUpper();
    static const QHash<QString, QString> byLanguage{
        {QStringLiteral("zh"), QStringLiteral("CN")}, {QStringLiteral("ja"), QStringLiteral("JP")},
        {QStringLiteral("ko"), QStringLiteral("KR")}, {QStringLiteral("es"), QStringLiteral("ES")},
        {QStringLiteral("fr"), QStringLiteral("FR")}, {QStringLiteral("en"), QStringLiteral("US")},
    };
    return byLanguage.value(parts.value(0).toLower());
}

QString AuthGate::_stepOneCheck() const
{
    const AppStrings s = strings();
    if (m_nameField->text().trimmed().isEmpty())
        return s.t(QStringLiteral("auth.name_required"));
    if (m_usePhone) {
        if (!AuthState::looksCnPhone(m_phoneField->text()))
            return s.t(QStringLiteral("auth.phone_invalid"));
        if (m_codeField->text().trimmed().size() < 4)
            return s.t(QStringLiteral("auth.sms_required"));
        return QString();
    }
    if (!AuthState::looksEmail(m_emailField->text().trimmed()))
        return s.t(QStringLiteral("auth.email_invalid"));
    if (m_emailTaken)
        return s.t(QStringLiteral("auth.email_taken"));
    if (m_passwordField->text().size() < AuthState::kMinPasswordLength)
        return s.t(QStringLiteral("auth.password_short"));
    if (m_passwordField->text() != m_confirmField->text())
        return s.t(QStringLiteral("auth.passwords_mismatch"));
    return QString();
}

// ---------------------------------------------------------------------------
// Building

void AuthGate::buildWidgets()
{
    setAttribute(Qt::WA_StyledBackground, false);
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
    m_heroTitle->setTextFormat(Qt::PlainText);
    m_heroTitle->setFont(Fonts::font(Fonts::righteous(), 24));
    setTextColor(m_heroTitle, ClmColors::accentInk);
    m_heroSubtitle = new PlainLabel(m_hero);
    m_heroSubtitle->setWordWrap(true);
    m_heroSubtitle->setFont(Fonts::font(Fonts::poppins(), 13));
    setTextColor(m_heroSubtitle, Painting::withAlpha(ClmColors::accentInk, 0.88));
    heroText->addWidget(m_heroTitle);
    heroText->addWidget(m_heroSubtitle);
    heroRow->addLayout(heroText, 1);
    outer->addWidget(m_hero);

    auto *inner = new QWidget(this);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(28, 22, 28, 28);
    column->setSpacing(16);
    outer->addWidget(inner);

    // UI language.
    auto *langRow = new QHBoxLayout;
    langRow->setSpacing(12);
    m_langCaption = caption(inner);
    m_langCombo = new LanguageBox(inner);
    m_langCombo->setObjectName(QStringLiteral("uiLanguage"));
    m_langCombo->setCursor(Qt::PointingHandCursor);
    m_langCombo->setFont(Fonts::font(Fonts::poppins(), 13));
    m_langCombo->setMinimumWidth(170);
    m_langCombo->setMinimumHeight(36);
    // In the form's own colours, rounded like the fields.
    m_langCombo->setStyleSheet(
        QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 4px 12px; background: %2; color: %3; }"
                       "QComboBox:hover, QComboBox:focus { border-color: %4; }"
                       "QComboBox::drop-down { border: none; width: 30px; }"
                       "QComboBox QAbstractItemView { background: %5; color: %3; border: 1px solid %1; outline: none;"
                       " selection-background-color: %6; selection-color: %3; padding: 4px; }")
            .arg(ClmColors::border.name(), ClmColors::bg.name(), ClmColors::fg.name(), ClmColors::accent.name(),
                 ClmColors::elevated.name(), Painting::withAlpha(ClmColors::accent, 0.18).name(QColor::HexArgb)));
    for (const QString &code : AppStrings::supportedLanguages())
        m_langCombo->addItem(AppStrings::languageName(code), code);
    connect(m_langCombo, &QComboBox::activated, this, [this](int index) {
        const QString code = m_langCombo->itemData(index).toString();
        if (m_locale && code != m_locale->locale())
            fireAndForget(m_locale->setCode(code));
    });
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
    connect(m_signInSegment, &QPushButton::clicked, this, [this]() { setMode(false); });
    connect(m_signUpSegment, &QPushButton::clicked, this, [this]() { setMode(true); });
    column->addWidget(m_segments);

    // The body holds the form of the current mode.
    m_body = new QWidget(inner);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 4, 0, 0);
    m_bodyLayout->setSpacing(14);
    column->addWidget(m_body);

    // Error banner.
    auto *banner = new TintBox(inner);
    banner->fill = Painting::withAlpha(kErrorRed, 0.12);
    banner->outline = Painting::withAlpha(kErrorRed, 0.45);
    m_banner = banner;
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 12, 14, 12);
    bannerRow->setSpacing(10);
    auto *bannerIcon = new QLabel(m_banner);
    bannerIcon->setPixmap(Icons::pixmap(Icons::Error, kErrorRed, 20, devicePixelRatioF()));
    bannerIcon->setFixedSize(20, 20);
    bannerRow->addWidget(bannerIcon, 0, Qt::AlignTop);
    m_bannerText = new PlainLabel(m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
    setTextColor(m_bannerText, kErrorRed);
    bannerRow->addWidget(m_bannerText, 1);
    m_banner->hide();
    column->addWidget(m_banner);

    // Text fields.
    auto field = [this](const char *name, Icons::Name icon) {
        auto *f = new FormField(m_body);
        f->edit()->setObjectName(QString::fromLatin1(name));
        f->setIcon(icon);
        f->hide();
        return f;
    };
    m_idField = field("loginId", Icons::Mail);
    m_idField->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_passwordField = field("password", Icons::Lock);
    m_passwordField->setObscurable(true);
    m_nameField = field("fullName", Icons::Badge);
    m_emailField = field("signupEmail", Icons::Mail);
    m_emailField->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_usernameField = field("username", Icons::AlternateEmail);
    m_confirmField = field("confirmPassword", Icons::Lock);
    m_confirmField->setObscurable(true);
    m_phoneField = field("phone", Icons::Phone);
    m_phoneField->setPrefix(QStringLiteral("+86 "));
    m_phoneField->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_codeField = field("smsCode", Icons::Pin);
    m_codeField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_codeField->edit()->setMaxLength(6);
    m_codeField->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_codeField->edit()));
    m_sendCodeButton = new BusyButton(BusyButton::Kind::Link);
    m_sendCodeButton->setObjectName(QStringLiteral("sendSms"));
    m_codeField->setTrailing(m_sendCodeButton);

    connect(m_passwordField, &FormField::toggleRequested, this, [this]() {
        m_showPassword = !m_showPassword;
        sync();
    });
    connect(m_confirmField, &FormField::toggleRequested, this, [this]() {
        m_showConfirm = !m_showConfirm;
        sync();
    });
    connect(m_passwordField, &FormField::textChanged, this, [this]() { sync(); });
    connect(m_confirmField, &FormField::textChanged, this, [this]() { sync(); });
    connect(m_nameField, &FormField::textChanged, this, [this]() { sync(); });
    connect(m_emailField, &FormField::textChanged, this, [this]() { _onEmailChanged(); });
    connect(m_passwordField, &FormField::returnPressed, this, [this]() {
        if (!m_signUp && !m_busy)
            submit();
    });
    connect(m_idField, &FormField::returnPressed, this, [this]() { m_passwordField->edit()->setFocus(); });
    connect(m_phoneField, &FormField::returnPressed, this, [this]() { m_codeField->edit()->setFocus(); });
    connect(m_sendCodeButton, &QPushButton::clicked, this, [this]() { requestSms(); });

    auto link = [this](const char *name) {
        auto *b = new BusyButton(BusyButton::Kind::Link, m_body);
        b->setObjectName(QString::fromLatin1(name));
        b->hide();
        return b;
    };
    m_forgotLink = link("forgotLink");
    connect(m_forgotLink, &QPushButton::clicked, this, [this]() { openForgot(); });
    m_usePhoneLink = link("usePhoneLink");
    connect(m_usePhoneLink, &QPushButton::clicked, this, [this]() { setUsePhone(true); });
    m_useEmailLink = link("useEmailLink");
    connect(m_useEmailLink, &QPushButton::clicked, this, [this]() { setUsePhone(false); });
    m_continueButton = new BusyButton(BusyButton::Kind::Filled, m_body);
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->hide();
    connect(m_continueButton, &QPushButton::clicked, this, [this]() { submit(); });

    // Sign-up: stepper, meter, country, genres, review, terms, navigation.
    auto *stepper = new Stepper(m_body);
    m_stepper = stepper;
    m_stepper->hide();
    m_meterBox = new QWidget(m_body);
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
    setTextColor(m_meterHint, ClmColors::muted);
    meterColumn->addWidget(m_meter);
    meterColumn->addWidget(m_meterHint);
    m_meterBox->hide();

    m_countryCaption = caption(m_body);
    m_countryCaption->hide();
    m_countryTile = new CountryTile(m_body);
    m_countryTile->setObjectName(QStringLiteral("countryTile"));
    m_countryTile->hide();
    connect(m_countryTile, &QAbstractButton::clicked, this, [this]() { openCountryPicker(); });
    m_genresCaption = caption(m_body);
    m_genresCaption->hide();
    m_genreBox = new QWidget(m_body);
    new FlowLayout(m_genreBox, 8);
    m_genreBox->hide();

    auto *review = new TintBox(m_body);
    review->fill = Painting::withAlpha(ClmColors::accent, 0.06);
    review->outline = ClmColors::border;
    m_reviewCard = review;
    m_reviewCard->setObjectName(QStringLiteral("reviewCard"));
    auto *reviewColumn = new QVBoxLayout(m_reviewCard);
    reviewColumn->setContentsMargins(18, 16, 18, 16);
    reviewColumn->setSpacing(6);
    m_reviewTitle = new QLabel(m_reviewCard);
    m_reviewTitle->setTextFormat(Qt::PlainText);
    m_reviewTitle->setFont(Fonts::font(Fonts::poppins(), 15, QFont::DemiBold));
    setTextColor(m_reviewTitle, ClmColors::fg);
    m_reviewLine = new PlainLabel(m_reviewCard);
    m_reviewLine->setWordWrap(true);
    m_reviewLine->setFont(Fonts::font(Fonts::poppins(), 13));
    setTextColor(m_reviewLine, ClmColors::fg);
    m_reviewCountry = new PlainLabel(m_reviewCard);
    m_reviewCountry->setFont(Fonts::font(Fonts::poppins(), 13));
    setTextColor(m_reviewCountry, ClmColors::fg);
    m_reviewGenres = new PlainLabel(m_reviewCard);
    m_reviewGenres->setWordWrap(true);
    m_reviewGenres->setFont(Fonts::font(Fonts::poppins(), 12));
    setTextColor(m_reviewGenres, ClmColors::muted);
    reviewColumn->addWidget(m_reviewTitle);
    reviewColumn->addWidget(m_reviewLine);
    reviewColumn->addWidget(m_reviewCountry);
    reviewColumn->addWidget(m_reviewGenres);
    m_reviewCard->hide();

    m_termsRow = new QWidget(m_body);
    auto *termsLayout = new QHBoxLayout(m_termsRow);
    termsLayout->setContentsMargins(0, 0, 0, 0);
    termsLayout->setSpacing(10);
    m_termsBox = new QCheckBox(m_termsRow);
    m_termsBox->setObjectName(QStringLiteral("termsBox"));
    m_termsBox->setCursor(Qt::PointingHandCursor);
    connect(m_termsBox, &QCheckBox::clicked, this, [this](bool checked) { setTermsAccepted(checked); });
    m_termsLabel = new QLabel(m_termsRow);
    m_termsLabel->setObjectName(QStringLiteral("termsLabel"));
    m_termsLabel->setTextFormat(Qt::RichText); // our own texts, escaped; the links are ours
    m_termsLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_termsLabel->setWordWrap(true);
    m_termsLabel->setFont(Fonts::font(Fonts::poppins(), 13));
    setTextColor(m_termsLabel, ClmColors::fg);
    m_termsLabel->installEventFilter(this);
    connect(m_termsLabel, &QLabel::linkHovered, this, [this](const QString &link) { m_hoveredLink = link; });
    connect(m_termsLabel, &QLabel::linkActivated, this, [this](const QString &link) {
        if (link == QLatin1String("terms"))
            openTerms();
        else if (link == QLatin1String("privacy"))
            openPrivacy();
    });
    termsLayout->addWidget(m_termsBox, 0, Qt::AlignTop);
    termsLayout->addWidget(m_termsLabel, 1);
    m_termsRow->hide();

    m_navRow = new QWidget(m_body);
    auto *navLayout = new QHBoxLayout(m_navRow);
    navLayout->setContentsMargins(0, 6, 0, 0);
    navLayout->setSpacing(12);
    m_backButton = new BusyButton(BusyButton::Kind::Outlined, m_navRow);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_primaryButton = new BusyButton(BusyButton::Kind::Filled, m_navRow);
    m_primaryButton->setObjectName(QStringLiteral("signUpPrimary"));
    navLayout->addWidget(m_backButton, 1);
    navLayout->addWidget(m_primaryButton, 2);
    connect(m_backButton, &QPushButton::clicked, this, [this]() { back(); });
    connect(m_primaryButton, &QPushButton::clicked, this, [this]() { next(); });
    m_navRow->hide();

    m_bodyWidgets = {m_idField, m_passwordField, m_nameField, m_emailField, m_usernameField, m_confirmField,
                     m_phoneField, m_codeField, m_forgotLink, m_continueButton, m_usePhoneLink, m_useEmailLink,
                     m_stepper, m_meterBox, m_countryCaption, m_countryTile, m_genresCaption,
                     m_genreBox, m_reviewCard, m_termsRow, m_navRow};
}

void AuthGate::relayout(bool fade)
{
    QPixmap previous;
    QRect where;
    if (fade && isVisible() && m_body->isVisible()) {
        previous = m_body->grab();
        where = QRect(m_body->mapTo(this, QPoint(0, 0)), m_body->size());
    }

    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (item->layout())
            delete item->layout();
        delete item;
    }
    for (QWidget *w : std::as_const(m_bodyWidgets))
        w->hide();

    QList<QWidget *> shown;
    auto add = [&](QWidget *w, Qt::Alignment align = {}) {
        m_bodyLayout->addWidget(w, 0, align);
        shown.append(w);
    };
    auto addPhoneFields = [&]() {
        add(m_phoneField);
        add(m_codeField);
        if (m_smsEnabled)
            add(m_useEmailLink, Qt::AlignLeft);
    };

    if (!m_signUp) {
        if (m_usePhone) {
            addPhoneFields();
        } else {
            add(m_idField);
            add(m_passwordField);
        }
        add(m_forgotLink, Qt::AlignRight);
        add(m_continueButton);
        if (!m_usePhone && m_smsEnabled)
            add(m_usePhoneLink, Qt::AlignHCenter);
    } else {
        add(m_stepper);
        if (m_step == 0) {
            add(m_nameField);
            if (m_usePhone) {
                addPhoneFields();
            } else {
                add(m_emailField);
                add(m_usernameField);
                add(m_passwordField);
                add(m_meterBox);
                add(m_confirmField);
                if (m_smsEnabled)
                    add(m_usePhoneLink, Qt::AlignLeft);
            }
        } else if (m_step == 1) {
            add(m_countryCaption);
            add(m_countryTile);
            if (!m_genreOptions.isEmpty()) {
                m_bodyLayout->addSpacing(4);
                add(m_genresCaption);
                add(m_genreBox);
            }
        } else {
            add(m_reviewCard);
            add(m_termsRow);
        }
        add(m_navRow);
    }
    for (QWidget *w : std::as_const(shown))
        w->show();

    if (!previous.isNull())
        crossFade(previous, where);
}

void AuthGate::crossFade(const QPixmap &previous, const QRect &where)
{
    auto *overlay = new QLabel(this);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setPixmap(previous);
    overlay->setGeometry(where);
    auto *effect = new QGraphicsOpacityEffect(overlay);
    overlay->setGraphicsEffect(effect);
    overlay->show();
    overlay->raise();
    // The new view shows through as the old one fades out.
    auto *fade = new TweenAnimation(overlay);
    fade->setDuration(kStepFadeMs);
    fade->setEasing(QEasingCurve::InOutQuad);
    connect(fade, &TweenAnimation::valueChanged, effect, [effect](double v) { effect->setOpacity(v); });
    connect(fade, &TweenAnimation::finished, overlay, &QObject::deleteLater);
    fade->start(1.0, 0.0);
}

void AuthGate::rebuildGenreChips()
{
    qDeleteAll(m_genreChips);
    m_genreChips.clear();
    for (const JsonMap &entry : std::as_const(m_genreOptions)) {
        const QString slug = textOf(entry.value(QStringLiteral("slug")));
        QString name = textOf(entry.value(QStringLiteral("name")));
        if (name.isEmpty())
            name = slug;
        auto *chip = new Chip(name, m_genreBox);
        chip->setObjectName(QStringLiteral("genre:") + slug);
        connect(chip, &QAbstractButton::clicked, this, [this, slug]() { toggleGenre(slug); });
        m_genreBox->layout()->addWidget(chip);
        m_genreChips.append(chip);
    }
}

void AuthGate::sync()
{
    if (m_disposed)
        return;
    const AppStrings s = strings();
    auto t = [&s](const char *key) { return s.t(QString::fromLatin1(key)); };

    // Hero and language.
    m_heroTitle->setText(m_signUp ? t("profile.create_account") : t("auth.signin"));
    m_heroSubtitle->setText(m_signUp ? t("auth.signup_hint") : t("profile.account_hint"));
    m_langCaption->setText(t("profile.ui_lang"));
    m_langCombo->setAccessibleName(t("profile.ui_lang"));
    m_langCombo->setToolTip(t("profile.ui_lang"));
    const int langIndex = m_langCombo->findData(m_locale ? m_locale->locale() : QStringLiteral("en"));
    if (langIndex >= 0 && langIndex != m_langCombo->currentIndex()) {
        const QSignalBlocker block(m_langCombo);
        m_langCombo->setCurrentIndex(langIndex);
    }
    m_signInSegment->setText(t("auth.signin"));
    m_signUpSegment->setText(t("auth.signup"));
    m_signInSegment->setChecked(!m_signUp);
    m_signUpSegment->setChecked(m_signUp);

    // Fields.
    m_idField->setLabel(t("auth.login_id"));
    m_passwordField->setLabel(t("profile.password"));
    m_passwordField->setToggleTips(t("auth.show_password"), t("auth.hide_password"));
    m_passwordField->setObscured(!m_showPassword);
    m_confirmField->setLabel(t("auth.confirm_password"));
    m_confirmField->setToggleTips(t("auth.show_password"), t("auth.hide_password"));
    m_confirmField->setObscured(!m_showConfirm);
    const QString confirm = m_confirmField->text();
    m_confirmField->setErrorText(!confirm.isEmpty() && confirm != m_passwordField->text() ? t("auth.passwords_mismatch")
                                                                                         : QString());
    m_nameField->setLabel(t("auth.full_name"));
    m_emailField->setLabel(t("auth.email"));
    m_emailField->setErrorText(m_emailTaken ? t("auth.email_taken") : QString());
    m_emailField->setSupportingText(m_emailTaken ? QString() : emailNote(), ClmColors::play);
    m_usernameField->setLabel(t("auth.username_optional"));
    m_usernameField->setSupportingText(t("auth.username_hint"));
    m_phoneField->setLabel(t("auth.phone"));
    m_codeField->setLabel(t("auth.sms_code"));
    m_sendCodeButton->setText(m_smsCooldown > 0 ? QString::number(m_smsCooldown) + QLatin1Char('s') : t("auth.send_sms"));
    m_sendCodeButton->setEnabled(!m_busy && m_smsCooldown == 0);
    m_sendCodeButton->setColor(m_smsCooldown > 0 ? ClmColors::muted : ClmColors::accent);
    m_sendCodeButton->updateGeometry();

    // Sign-in controls.
    m_forgotLink->setText(t("auth.forgot"));
    m_forgotLink->setEnabled(!m_busy);
    m_usePhoneLink->setText(t("auth.use_phone"));
    m_usePhoneLink->setLeadingIcon(Icons::Phone);
    m_usePhoneLink->setEnabled(!m_busy);
    m_useEmailLink->setText(t("auth.use_email"));
    m_useEmailLink->setLeadingIcon(Icons::Mail);
    m_useEmailLink->setEnabled(!m_busy);
    m_continueButton->setText(t("common.continue"));
    m_continueButton->setBusy(m_busy);
    m_continueButton->setEnabled(!m_busy);
    for (BusyButton *b : {m_forgotLink, m_usePhoneLink, m_useEmailLink})
        b->updateGeometry();

    // Sign-up.
    auto *stepper = static_cast<Stepper *>(m_stepper);
    stepper->step = m_step;
    stepper->captions = {t("auth.step_account"), t("auth.step_taste"), t("auth.step_done")};
    stepper->update();
    const int score = _passwordScore(m_passwordField->text());
    m_meter->setScore(score);
    m_meterHint->setText(s.t(_passwordHint(score)));
    m_countryCaption->setText(t("auth.country"));
    auto *tile = static_cast<CountryTile *>(m_countryTile);
    tile->placeholder = !m_countryLabel;
    tile->setText(m_countryLabel ? *m_countryLabel : t("auth.pick_country"));
    tile->setAccessibleName(t("auth.country"));
    tile->update();
    m_genresCaption->setText(t("auth.genres"));
    for (QAbstractButton *chip : std::as_const(m_genreChips)) {
        const bool on = m_genres.contains(chip->objectName().mid(6));
        if (chip->isChecked() != on)
            chip->setChecked(on);
    }
    m_reviewTitle->setText(t("auth.review"));
    m_reviewLine->setText(m_nameField->text().trimmed() + QStringLiteral(" · ") + m_emailField->text().trimmed());
    m_reviewCountry->setText(m_countryLabel.value_or(QString()));
    m_reviewCountry->setVisible(m_countryLabel.has_value());
    m_reviewGenres->setText(m_genres.join(QStringLiteral(" · ")));
    m_reviewGenres->setVisible(!m_genres.isEmpty());
    {
        const QSignalBlocker block(m_termsBox);
        m_termsBox->setChecked(m_termsAccepted);
    }
    const QString accent = ClmColors::accent.name(QColor::HexRgb);
    auto anchor = [&accent](const QString &href, const QString &text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:none\">%3</a>")
            .arg(href, accent, text.toHtmlEscaped());
    };
    m_termsLabel->setText(t("auth.agree_prefix").toHtmlEscaped() + QLatin1Char(' ') +
                          anchor(QStringLiteral("terms"), t("auth.terms_link")) + QStringLiteral(" &amp; ") +
                          anchor(QStringLiteral("privacy"), t("auth.privacy_link")));
    m_backButton->setText(t("common.back"));
    m_backButton->setVisible(m_step > 0);
    m_backButton->setEnabled(!m_busy);
    m_primaryButton->setText(m_step == 2 ? t("profile.create_account") : t("common.next"));
    m_primaryButton->setBusy(m_busy);
    m_primaryButton->setEnabled(!m_busy);

    // Error banner.
    m_bannerText->setText(m_error);
    m_banner->setVisible(!m_error.isEmpty());
    Q_EMIT stateChanged();
}

void AuthGate::paintEvent(QPaintEvent *)
{
    // The panel: a card in the palette's card colour.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ClmColors::border, 1));
    p.setBrush(ClmColors::card);
    p.drawRoundedRect(r, 20, 20);
}

bool AuthGate::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the terms text outside its links toggles the box.
    if (watched == m_termsLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_hoveredLink.isEmpty() && m_termsLabel->isEnabled()) {
        setTermsAccepted(!m_termsAccepted);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AuthGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_metaStarted)
        return;
    m_metaStarted = true;
    // The sign-up meta data loads once, after the first frame.
    QPointer<AuthGate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (stillShown(self))
                fireAndForget(_loadMeta(self, self->m_scope, self->m_auth, self->m_locale ? self->m_locale->locale() : QStringLiteral("en")));
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Actions

void AuthGate::setMode(bool signUp)
{
    const bool changed = signUp != m_signUp;
    m_signUp = signUp;
    m_error.clear();
    if (!signUp)
        m_step = 0;
    if (changed)
        relayout(false);
    sync();
}

void AuthGate::setUsePhone(bool usePhone)
{
    if (m_busy && usePhone != m_usePhone)
        return;
    if (usePhone == m_usePhone)
        return;
    m_usePhone = usePhone;
    relayout(true);
    sync();
}

void AuthGate::next()
{
    if (m_busy || !m_signUp)
        return;
    if (m_step == 0) {
        const QString message = _stepOneCheck();
        if (!message.isEmpty()) {
            m_error = message;
            sync();
            return;
        }
        m_error.clear();
        m_step = 1;
        relayout(true);
    } else if (m_step == 1) {
        if (m_countryCode && !m_countryCode->isEmpty()) {
            m_error.clear();
            m_step = 2;
            relayout(true);
        } else {
            m_error = strings().t(QStringLiteral("auth.pick_country"));
        }
    } else {
        submit();
        return;
    }
    sync();
}

void AuthGate::back()
{
    if (m_busy || m_step <= 0)
        return;
    --m_step;
    relayout(true);
    sync();
}

void AuthGate::submit()
{
    if (m_busy || m_disposed)
        return;
    fireAndForget(_submit(QPointer<AuthGate>(this)));
}

void AuthGate::requestSms()
{
    if (m_busy || m_smsCooldown > 0 || m_disposed)
        return;
    const QString phone = m_phoneField->text();
    if (!AuthState::looksCnPhone(phone)) {
        m_error = strings().t(QStringLiteral("auth.phone_invalid"));
        sync();
        return;
    }
    m_error.clear();
    sync();
    fireAndForget(_sendSms(QPointer<AuthGate>(this), m_auth, phone.trimmed(),
                           m_signUp ? QStringLiteral("register") : QStringLiteral("login")));
}

void AuthGate::openForgot()
{
    if (m_busy || m_disposed)
        return;
    QString identifier;
    if (m_usePhone) {
        identifier = m_phoneField->text().trimmed();
    } else {
        identifier = m_idField->text().trimmed();
        if (identifier.isEmpty())
            identifier = m_emailField->text().trimmed();
    }
    fireAndForget(ForgotSheet::open(this, strings(), identifier, m_auth));
}

void AuthGate::openCountryPicker()
{
    if (m_disposed)
        return;
    const AppStrings s = strings();
    fireAndForget(_pickCountry(QPointer<AuthGate>(this), m_countries, s.t(QStringLiteral("auth.country")),
                               s.t(QStringLiteral("auth.search_country"))));
}

void AuthGate::chooseCountry(const JsonMap &entry)
{
    m_countryCode = textOf(entry.value(QStringLiteral("code")));
    m_countryLabel = labelOfCountry(entry);
    if (m_smsEnabled) {
        const bool phone = *m_countryCode == QLatin1String("CN");
        if (phone != m_usePhone) {
            m_usePhone = phone;
            relayout(false);
        }
    }
    sync();
}

void AuthGate::toggleGenre(const QString &slug)
{
    if (m_genres.contains(slug))
        m_genres.removeAll(slug);
    else if (m_genres.size() < kMaxGenres)
        m_genres.append(slug);
    sync();
}

void AuthGate::setTermsAccepted(bool accepted)
{
    m_termsAccepted = accepted;
    sync();
}

void AuthGate::openTerms()
{
    if (m_auth && m_auth->api())
        fireAndForget(openExternalUrl(m_auth->api()->base() + QStringLiteral("/terms")));
}

void AuthGate::openPrivacy()
{
    if (m_auth && m_auth->api())
        fireAndForget(openExternalUrl(m_auth->api()->base() + QStringLiteral("/privacy")));
}

void AuthGate::_onEmailChanged()
{
    m_emailTimer.cancel();
    m_emailTaken = false;
    m_emailNoteKey.clear();
    const QString normalized = m_emailField->text().trimmed().toLower();
    if (AuthState::looksEmail(normalized)) {
        QPointer<AuthGate> self(this);
        AuthState *auth = m_auth;
        m_emailTimer = Scheduler::instance().singleShot(kEmailCheckDelayMs, [self, auth, normalized]() {
            fireAndForget(_checkEmail(self, auth, normalized));
        });
    }
    sync();
}

void AuthGate::onSmsTick()
{
    if (m_disposed) {
        m_smsTimer.cancel();
        return;
    }
    --m_smsCooldown;
    if (m_smsCooldown <= 0) {
        m_smsCooldown = 0;
        m_smsTimer.cancel();
    }
    sync();
}

// ---------------------------------------------------------------------------
// Asynchronous steps. Each checks that the gate is still shown before it
// touches it again.

QCoro::Task<> AuthGate::_loadMeta(QPointer<AuthGate> self, AppScope *scope, AuthState *auth, QString locale)
{
    ApiClient *api = scope->read<ApiClient>();
    const JsonValue reply = co_await api->get(QStringLiteral("/api/auth/signup-meta"));
    if (!stillShown(self) || !reply.isMap())
        co_return;
    const JsonMap meta = reply.toMap();
    const JsonValue sharePack = meta.value(QStringLiteral("share_pack"));
    auth->setShareRegion(sharePack.isString() ? std::optional<QString>(sharePack.toString()) : std::nullopt);

    const QList<JsonMap> countries = objectsOf(meta.value(QStringLiteral("countries")));
    const QString initial = _initialCountry(textOf(meta.value(QStringLiteral("detected_country"))), locale);
    std::optional<JsonMap> found;
    for (const JsonMap &entry : countries) {
        if (!initial.isEmpty() && textOf(entry.value(QStringLiteral("code"))).toUpper() == initial) {
            found = entry;
            break;
        }
    }

    AuthGate *gate = self.data();
    gate->m_countries = countries;
    gate->m_genreOptions = objectsOf(meta.value(QStringLiteral("genres")));
    if (!gate->m_countryCode && found) {
        gate->m_countryCode = textOf(found->value(QStringLiteral("code")));
        gate->m_countryLabel = labelOfCountry(*found);
    }
    gate->m_smsEnabled = meta.value(QStringLiteral("sms_enabled")).isTrue();
    gate->m_usePhone = gate->m_smsEnabled && (meta.value(QStringLiteral("auth_mode")).toString() == QLatin1String("phone") ||
                                              gate->m_countryCode.value_or(QString()) == QLatin1String("CN"));
    gate->m_metaLoaded = true;
    gate->rebuildGenreChips();
    gate->relayout(false);
    gate->sync();
}

QCoro::Task<> AuthGate::_submit(QPointer<AuthGate> self)
{
    AuthGate *gate = self.data();
    AppScope *scope = gate->m_scope;
    AuthState *auth = gate->m_auth;
    LocaleState *locale = scope->read<LocaleState>();
    // Kept now: the message after a sign-in appears there even when the
    // profile tab has replaced this form in the meantime.
    QPointer<SnackBarHost> host = SnackBarHost::of(gate);
    QPointer<QWidget> window = gate->window();
    const AppStrings s = gate->strings();

    gate->m_busy = true;
    gate->m_error.clear();
    gate->sync();

    const bool signUp = gate->m_signUp;
    const bool usePhone = gate->m_usePhone;
    const QString code = gate->m_codeField->text().trimmed();
    const QString phoneText = gate->m_phoneField->text();
    const QString phone = phoneText.trimmed();
    const QString name = gate->m_nameField->text().trimmed();
    const QString email = gate->m_emailField->text().trimmed();
    const QString username = gate->m_usernameField->text().trimmed();
    const QString identifier = gate->m_idField->text().trimmed();
    const QString password = gate->m_passwordField->text();
    const std::optional<QString> country = gate->m_countryCode;
    const QStringList genres = gate->m_genres;
    const bool terms = gate->m_termsAccepted;
    const QString stepOne = signUp ? gate->_stepOneCheck() : QString();
    const QString lang = locale->locale();

    try {
        if (signUp) {
            if (!stepOne.isEmpty())
                throw ApiException(stepOne);
            if (!country || country->isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.pick_country")));
            if (!terms)
                throw ApiException(s.t(QStringLiteral("auth.accept_terms")));
            if (usePhone)
                co_await auth->registerWithSms(code, *country, name, lang, phone, genres);
            else
                co_await auth->registerAccount(*country, name, email, lang, password, genres,
                                               username.isEmpty() ? std::nullopt : std::optional<QString>(username));
        } else if (usePhone) {
            if (!AuthState::looksCnPhone(phoneText))
                throw ApiException(s.t(QStringLiteral("auth.phone_invalid")));
            if (code.size() < 4)
                throw ApiException(s.t(QStringLiteral("auth.sms_required")));
            co_await auth->loginWithSms(phone, code, country, lang);
        } else {
            if (identifier.isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.login_id")));
            if (password.isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.enter_password")));
            co_await auth->login(identifier, password, lang);
        }
        // A form closed while the reply was on its way does nothing further.
        if (!stillShown(self))
            co_return;
        // Signed in (the account's palette and favourites have loaded): the
        // user is told. The profile tab may have swapped the form for the
        // signed-in view in the meantime (it does so as soon as the sign-in
        // is notified), so the message goes to the kept host.
        const QString message = s.t(signUp ? QStringLiteral("auth.welcome") : QStringLiteral("auth.signed_in"));
        if (host)
            host->showMessage(message);
        else if (window)
            SnackBarHost::showText(window, message);
    } catch (...) {
        const QString text = formatApiError(std::current_exception());
        if (stillShown(self)) {
            if (auth->signedIn()) {
                // Signed in, but the account's details did not load: the
                // profile tab is about to replace the form, so the failure
                // is told where it stays visible.
                if (host)
                    host->showMessage(text);
                else if (window)
                    SnackBarHost::showText(window, text);
            } else {
                self->m_error = text;
            }
        }
    }
    if (stillShown(self)) {
        self->m_busy = false;
        self->sync();
    }
}

QCoro::Task<> AuthGate::_sendSms(QPointer<AuthGate> self, AuthState *auth, QString phone, QString purpose)
{
    try {
        co_await auth->sendSms(phone, purpose);
        if (!stillShown(self))
            co_return;
        AuthGate *gate = self.data();
        gate->m_smsTimer.cancel();
        gate->m_smsCooldown = kSmsCooldownS;
        gate->m_smsTimer = Scheduler::instance().periodic(1000, [gate]() { gate->onSmsTick(); });
        gate->sync();
    } catch (...) {
        if (stillShown(self)) {
            self->m_error = formatApiError(std::current_exception());
            self->sync();
        }
    }
}

QCoro::Task<> AuthGate::_checkEmail(QPointer<AuthGate> self, AuthState *auth, QString checked)
{
    try {
        const JsonMap reply = co_await auth->checkEmail(checked);
        if (!stillShown(self) || self->m_emailField->text().trimmed().toLower() != checked)
            co_return; // an answer for text that has changed since
        const bool available = reply.value(QStringLiteral("available")).isTrue();
        self->m_emailTaken = !available;
        self->m_emailNoteKey = available ? QStringLiteral("auth.email_ok") : QStringLiteral("auth.email_taken");
        self->sync();
    } catch (...) {
        // No note; the registration's own reply decides.
    }
}

QCoro::Task<> AuthGate::_pickCountry(QPointer<AuthGate> self, QList<JsonMap> countries, QString title, QString hint)
{
    const std::optional<JsonMap> entry = co_await CountrySheet::pick(self.data(), countries, title, hint);
    if (entry && stillShown(self))
        self->chooseCountry(*entry);
}
