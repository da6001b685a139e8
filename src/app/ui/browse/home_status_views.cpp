/*
 * Provides the two views the station section shows when it has no list: a centred spinner while
 * the request is pending and an error text with a retry button after a failure. Neither knows the
 * request; the section toggles their visibility and passes in the error and the retry callback.
 * The error view's title and button have no text until restyle() is called.
 */
#include "ui/browse/home_status_views.h"

#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"

#include <QVBoxLayout>

BrisolLoading::BrisolLoading(QWidget *parent) : QWidget(parent), m_ring(new ProgressRing(this))
{
    setObjectName(QStringLiteral("homeLoading"));
    // The same minimum as the error view and the "no stations" line, so the section does not
    // collapse when one replaces another.
    setMinimumHeight(240);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_ring, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

BrisolApiError::BrisolApiError(QWidget *parent)
    : QWidget(parent), m_title(new PlainLabel(this)), m_message(new PlainLabel(this)),
      m_retry(new BusyButton(BusyButton::Kind::Filled, this))
{
    setObjectName(QStringLiteral("homeApiError"));
    setMinimumHeight(240);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    // With the margins of 24 below, the message wraps at 372 at most.
    column->setMaximumWidth(420);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("homeErrorTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("homeErrorText"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_retry->setObjectName(QStringLiteral("homeRetry"));
    m_retry->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    layout->addWidget(m_message);
    layout->addSpacing(16);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // The callback is looked up at the click, as it is set only after construction; while it is
    // empty a click does nothing.
    connect(m_retry, &QAbstractButton::clicked, this, [this]() {
        if (m_onRetry)
            m_onRetry();
    });
}

// A null error clears the text. The message is formatted only here, so restyle() changes its font
// and ink but not its words.
void BrisolApiError::setError(std::exception_ptr error)
{
    m_error = error;
    m_message->setText(error ? formatApiError(error) : QString());
}

QString BrisolApiError::message() const { return m_message->text(); }

void BrisolApiError::restyle(const AppStrings &strings)
{
    m_title->setText(strings.t(QStringLiteral("common.connect_api")));
    // The font is chosen with the title's text, so the text has to be set first.
    m_title->setFont(PlayerStyle::display(22, m_title->text()));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    m_message->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_message, ClmColors::mutedInk());
    m_retry->setText(strings.t(QStringLiteral("common.retry")));
}
