/*
 * Builds a centred error panel from a title, the failure text passed in and a retry button wired
 * to the caller's callback. The failure text lives in its label, which message() reads back. Title
 * and button text come from the current locale, so restyle() runs once at the end of construction
 * and again whenever Restyle calls back.
 */
#include "ui/browse/discover_error.h"

#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QVBoxLayout>

DiscoverError::DiscoverError(QString message, std::function<void()> retry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("discoverError"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 48, 16, 48);
    auto *box = new QWidget(this);
    box->setFixedWidth(420);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(12);
    m_title = new PlainLabel(box);
    m_title->setAlignment(Qt::AlignCenter);
    m_message = new PlainLabel(message, box);
    m_message->setObjectName(QStringLiteral("discoverErrorMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_retry = new ClmButton(box);
    m_retry->setObjectName(QStringLiteral("discoverRetry"));
    m_retry->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // An empty callback is accepted: the button still shows, and a click does nothing.
    connect(m_retry, &QAbstractButton::clicked, this, [retry = std::move(retry)]() {
        if (retry)
            retry();
    });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QString DiscoverError::message() const { return m_message->text(); }

void DiscoverError::restyle()
{
    // Read afresh on each call, so a changed language reaches the title and button; the failure
    // text keeps its wording. A current AppScope is required here.
    const AppStrings s = AppScope::current()->read<LocaleState>()->s();
    m_title->setText(s.t(QStringLiteral("common.connect_api")));
    // The display font is chosen from the text it must show, so the text is set first.
    m_title->setFont(PlayerStyle::display(22, m_title->text()));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    m_message->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_message, ClmColors::mutedInk());
    m_retry->setText(s.t(QStringLiteral("common.retry")));
    m_retry->setFill(ClmColors::accent);
    m_retry->setColor(ClmColors::onAccent());
}
