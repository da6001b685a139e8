/*
 * Lets the user find cast devices on the network, play one path or URL on a chosen device, and
 * pause, resume or stop it. The constructor builds the widgets, settles the URL to hand to a
 * device (starting a local server for an existing file) and begins the first scan. Scans and casts
 * are coroutines that may outlast the sheet, so they reach it through a guarded pointer and check
 * that pointer after waiting. Results are stored in members, and redraw() derives from them what
 * is visible.
 */
#include "ui/devices/cast_sheet.h"

#include "domain/cast/cast_error.h"
#include "domain/cast/cast_session.h"
#include "domain/cast/local_media_server.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

using LocalPlayerFormat::kDialog;
using LocalPlayerFormat::kError;
using LocalPlayerFormat::kGold;
using LocalPlayerFormat::kInk;

namespace {
QColor muted()
{
    return Painting::withAlpha(Qt::white, 0.6);
}

// An icon that takes no focus and no clicks.
ClmButton *iconView(Icons::Name glyph, const QColor &color, int size, QWidget *parent)
{
    auto *icon = new ClmButton(glyph, parent);
    icon->setGlyphSize(size);
    icon->setColor(color);
    icon->setPadding(4);
    icon->setFocusPolicy(Qt::NoFocus);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

ClmButton *transportButton(Icons::Name glyph, const QString &name, QWidget *parent)
{
    auto *button = new ClmButton(glyph, parent);
    // The name "Pause" gives the object name "castPause".
    button->setObjectName(QStringLiteral("cast") + name);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setColor(Qt::white);
    button->setGlyphSize(28);
    button->setPadding(10);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

CastSheet::Hooks CastSheet::Hooks::defaults()
{
    Hooks defaults;
    // hooks() is read when a scan runs, not here, so a later change of `ssdpTarget` takes effect.
    // Calling it directly in this function would re-enter the static in hooks() while that is
    // still being initialised.
    defaults.discover = []() { return discoverCastDevices(CastSheet::hooks().ssdpTarget); };
    defaults.connect = [](CastDevice device) { return CastSession::connect(std::move(device)); };
    return defaults;
}

CastSheet::Hooks &CastSheet::hooks()
{
    // One set for the whole process, made on first use and returned by reference, so a caller can
    // replace a hook for later scans and casts.
    static Hooks installed = Hooks::defaults();
    return installed;
}

QString CastSheet::shortUrl(const QString &url)
{
    // A URL of exactly kShortUrlMax characters is shown whole; only a longer one is cut to
    // kShortUrlCut characters plus the ellipsis.
    if (url.size() <= kShortUrlMax)
        return url;
    return url.left(kShortUrlCut) + QStringLiteral("…");
}

CastSheet::CastSheet(std::optional<QString> path, std::optional<QString> title, QWidget *parent)
    : QWidget(parent), m_path(std::move(path)), m_title(std::move(title))
{
    setObjectName(QStringLiteral("CastSheet"));
    // An empty path is nothing to cast; an empty title is no title.
    if (m_path && m_path->isEmpty())
        m_path.reset();
    if (m_title && m_title->isEmpty())
        m_title.reset();
    // The widgets must exist first, because prepareUrl() and scan() both end up in redraw(), which
    // writes to them.
    build();
    prepareUrl();
    scan();
}

CastSheet::~CastSheet()
{
    // The renderer keeps playing; only this side lets go.
    if (m_server)
        m_server->close();
    m_server.reset();
    closeSession();
}

QCoro::Task<> CastSheet::show(QWidget *context, std::optional<QString> path, std::optional<QString> title)
{
    return show(context, std::move(path), std::move(title), 0.75);
}

QCoro::Task<> CastSheet::show(QWidget *context, std::optional<QString> path, std::optional<QString> title, double heightFactor)
{
    BottomSheet::Options options;
    options.heightFactor = heightFactor;
    options.background = kDialog;
    QCoro::Task<QVariant> shown = BottomSheet::showModal(context, new CastSheet(std::move(path), std::move(title)), options);
    co_await std::move(shown);
}

void CastSheet::prepareUrl()
{
    if (!m_path) {
        m_castUrl.reset();
        redraw();
        return;
    }
    QString file;
    if (m_path->startsWith(QLatin1String("file://"))) {
        file = QUrl(*m_path).toLocalFile();
    } else if (m_path->contains(QLatin1String("://"))) {
        // A network URL goes to the device as it is.
        m_castUrl = m_path;
        redraw();
        return;
    } else {
        file = *m_path;
    }
    // This value stands when the file does not exist or no server starts; a server that does start
    // replaces it with its own URL.
    m_castUrl = m_path;
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        if (std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(file)) {
            // The member keeps the server alive after this function returns; left in the local
            // pointer, it would be destroyed at the end of the block.
            m_server = std::move(server);
            m_castUrl = m_server->url();
        }
    }
    redraw();
}

void CastSheet::scan()
{
    m_scanning = true;
    m_devices.clear();
    m_error.reset();
    redraw();
    // The number is raised before it is passed on. If scan 1 is still out when the button is
    // pressed again, scan 2 makes the member 2, and the reply of scan 1 no longer matches.
    fireAndForget(runScan(QPointer<CastSheet>(this), ++m_scanGeneration));
}

QCoro::Task<> CastSheet::runScan(QPointer<CastSheet> self, int generation)
{
    // Tells a failed scan from one that found nothing: an empty list is still a value, while no
    // value means that `failure` holds the reason.
    std::optional<QList<CastDevice>> found;
    QString failure;
    try {
        QCoro::Task<QList<CastDevice>> discovery = hooks().discover();
        QList<CastDevice> devices = co_await std::move(discovery);
        found = std::move(devices);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A closed sheet, or a newer scan, takes no notice of this one.
    if (!self || generation != self->m_scanGeneration)
        co_return;
    // Reached only by the newest scan, so an older one that ends first cannot take the spinner
    // away.
    self->m_scanning = false;
    if (found)
        self->m_devices = std::move(*found);
    else
        self->m_error = failure;
    self->redraw();
}

void CastSheet::castTo(const CastDevice &device)
{
    // The old session goes before the new connection is tried, so the transport buttons disappear
    // until the new cast has succeeded.
    closeSession();
    m_error.reset();
    redraw();
    fireAndForget(runCast(QPointer<CastSheet>(this), device));
}

// Connects, plays and then hands the session to the sheet. `device` is taken by value because a
// new scan can replace the device list while this waits.
QCoro::Task<> CastSheet::runCast(QPointer<CastSheet> self, CastDevice device)
{
    // Declared outside the try block so that the code after it can still close a session whose
    // playback failed.
    std::shared_ptr<CastSession> session;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::unique_ptr<CastSession>> connecting = hooks().connect(std::move(device));
        std::unique_ptr<CastSession> connected = co_await std::move(connecting);
        session = std::shared_ptr<CastSession>(std::move(connected));
        if (!session)
            throw CastError(QStringLiteral("No connection"));
        // The sheet may have been closed while the connection was being made; the new session is
        // then closed without playing anything.
        if (!self) {
            session->close();
            co_return;
        }
        // The URL and title are copied before the next wait, since the sheet they belong to may go
        // during it.
        const std::optional<QString> url = self->m_castUrl;
        const std::optional<QString> title = self->m_title;
        // Thrown inside the try block on purpose of one exit: the catch turns it into the error
        // text, and the branch below closes the session.
        if (!url)
            throw CastError(QStringLiteral("Nothing to cast yet"));
        QCoro::Task<> playing = session->playUrl(*url, title);
        co_await std::move(playing);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || failure) {
        // The session that failed, or that finished after the sheet went,
        // is let go at once.
        if (session)
            session->close();
        if (self) {
            self->m_error = failure;
            self->redraw();
        }
        co_return;
    }
    // The last cast to succeed is the one the sheet keeps; a quicker one
    // that finished meanwhile is closed.
    self->closeSession();
    // Stored only after playUrl() has finished without an error, so the transport buttons never
    // appear for a device that is still connecting.
    self->m_session = std::move(session);
    self->redraw();
}

void CastSheet::control(const QString &command)
{
    if (!m_session)
        return;
    // The session lives until its request ends, even when the sheet goes first.
    fireAndForget(runControl(m_session, command));
}

QCoro::Task<> CastSheet::runControl(std::shared_ptr<CastSession> session, QString command)
{
    try {
        // The words are the ones build() pairs with the buttons; any other command ends without a
        // request.
        if (command == QLatin1String("pause")) {
            QCoro::Task<> call = session->pause();
            co_await std::move(call);
        } else if (command == QLatin1String("resume")) {
            QCoro::Task<> call = session->resume();
            co_await std::move(call);
        } else if (command == QLatin1String("stop")) {
            QCoro::Task<> call = session->stop();
            co_await std::move(call);
        }
    } catch (...) {
        // The transport buttons say nothing when the device does not answer.
    }
}

// Does nothing without a session. The reset drops only the sheet's share, so a command still
// running in runControl() keeps the object until it ends. It does not redraw, which lets the
// destructor use it too; other callers redraw themselves.
void CastSheet::closeSession()
{
    if (m_session)
        m_session->close();
    m_session.reset();
}

// Creates every section once, whatever the state; redraw() later fills in the texts and decides
// which sections show. Only the device rows are made again afterwards.
void CastSheet::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 4, 24, 16);
    layout->setSpacing(12);

    // Header: icon, heading, what is being cast. Room on the right for the
    // sheet's close button.
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 40, 0);
    header->addWidget(iconView(Icons::Cast, kGold, 26, this), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *heading = new PlainLabel(QStringLiteral("Cast to device"), this);
    heading->setObjectName(QStringLiteral("castHeading"));
    heading->setFont(PlayerStyle::font(20, QFont::Bold));
    PlayerStyle::setInk(heading, Qt::white);
    titles->addWidget(heading);
    m_subtitle = new PlainLabel(this);
    m_subtitle->setObjectName(QStringLiteral("castSubtitle"));
    m_subtitle->setFont(PlayerStyle::font(12));
    m_subtitle->setElideMode(Qt::ElideRight);
    PlayerStyle::setInk(m_subtitle, muted());
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    m_noMedia = new PlainLabel(QStringLiteral("No media currently loaded. Play a track or enter a URL to cast."), this);
    m_noMedia->setObjectName(QStringLiteral("castNoMedia"));
    m_noMedia->setWordWrap(true);
    m_noMedia->setFont(PlayerStyle::font(13));
    PlayerStyle::setInk(m_noMedia, muted());
    layout->addWidget(m_noMedia);

    m_scanButton = new ClmButton(Icons::Refresh, this);
    m_scanButton->setObjectName(QStringLiteral("castScan"));
    m_scanButton->setText(QStringLiteral("Scan for renderers"));
    m_scanButton->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
    m_scanButton->setGlyphSize(20);
    m_scanButton->setFill(kGold);
    m_scanButton->setColor(kInk);
    m_scanButton->setPadding(12);
    m_scanButton->setFocusPolicy(Qt::StrongFocus);
    m_scanButton->setCursor(Qt::PointingHandCursor);
    connect(m_scanButton, &QAbstractButton::clicked, this, &CastSheet::scan);
    layout->addWidget(m_scanButton);

    m_spinner = new ProgressRing(this);
    m_spinner->setObjectName(QStringLiteral("castSpinner"));
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_deviceArea = new QScrollArea(this);
    m_deviceArea->setObjectName(QStringLiteral("castDevices"));
    m_deviceArea->setWidgetResizable(true);
    m_deviceArea->setFrameShape(QFrame::NoFrame);
    m_deviceArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_deviceArea->setFocusPolicy(Qt::NoFocus);
    m_deviceList = new QWidget();
    m_deviceRows = new QVBoxLayout(m_deviceList);
    m_deviceRows->setContentsMargins(0, 0, 0, 0);
    m_deviceRows->setSpacing(4);
    // The stretch at the end keeps a short list at the top of the area.
    m_deviceRows->addStretch(1);
    // The scroll area takes ownership of m_deviceList, which was made without a parent.
    m_deviceArea->setWidget(m_deviceList);
    // The list is drawn on the sheet's own dark colour, whatever the palette.
    QPalette dark = m_deviceArea->palette();
    dark.setColor(QPalette::Window, kDialog);
    dark.setColor(QPalette::Base, kDialog);
    // The area, its viewport and the list are separate widgets that each paint a background, so
    // all three get the colour.
    for (QWidget *surface : {static_cast<QWidget *>(m_deviceArea), m_deviceArea->viewport(), m_deviceList}) {
        surface->setPalette(dark);
        surface->setAutoFillBackground(true);
    }
    // The only section with a stretch factor above 0, so the device list takes the spare height
    // while it is visible.
    layout->addWidget(m_deviceArea, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("castEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 12, 0, 12);
    emptyLayout->setSpacing(4);
    auto *none = new PlainLabel(QStringLiteral("No renderers found."), m_empty);
    none->setAlignment(Qt::AlignHCenter);
    none->setFont(PlayerStyle::font(14, QFont::DemiBold));
    PlayerStyle::setInk(none, Qt::white);
    auto *hint = new PlainLabel(QStringLiteral("Make sure your TV / Chromecast is on the same network."), m_empty);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    hint->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(hint, muted());
    emptyLayout->addWidget(none);
    emptyLayout->addWidget(hint);
    layout->addWidget(m_empty);

    m_transport = new QWidget(this);
    m_transport->setObjectName(QStringLiteral("castTransport"));
    auto *transport = new QHBoxLayout(m_transport);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(16);
    transport->addStretch(1);
    const QList<std::pair<Icons::Name, QString>> commands{
        {Icons::Pause, QStringLiteral("pause")}, {Icons::Play, QStringLiteral("resume")}, {Icons::Stop, QStringLiteral("stop")}};
    // Matched to `commands` by index, so both lists need the same order. The label and the command
    // can differ: the button named "Play" sends "resume".
    const QStringList names{QStringLiteral("Pause"), QStringLiteral("Play"), QStringLiteral("Stop")};
    for (int i = 0; i < commands.size(); ++i) {
        ClmButton *button = transportButton(commands[i].first, names[i], m_transport);
        // The command is copied into the lambda because `commands` is gone once build() returns.
        connect(button, &QAbstractButton::clicked, this, [this, command = commands[i].second]() { control(command); });
        transport->addWidget(button);
    }
    transport->addStretch(1);
    layout->addWidget(m_transport);

    m_errorLabel = new PlainLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("castError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(PlayerStyle::font(13));
    PlayerStyle::setInk(m_errorLabel, kError);
    layout->addWidget(m_errorLabel);
    layout->addStretch(0);
}

void CastSheet::rebuildDeviceRows()
{
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately;
    // the stretch has no widget. deleteLater() waits for the event loop, so the old row is hidden
    // at once to keep it from showing beside the new ones.
    while (QLayoutItem *item = m_deviceRows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const CastDevice &device : std::as_const(m_devices)) {
        auto *row = new QWidget(m_deviceList);
        row->setObjectName(QStringLiteral("castDeviceRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        line->addWidget(iconView(device.isChromecast() ? Icons::Cast : Icons::Tv, Qt::white, 24, row), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *name = new PlainLabel(device.name, row);
        name->setObjectName(QStringLiteral("castDeviceName"));
        name->setElideMode(Qt::ElideRight);
        name->setFont(PlayerStyle::font(14, QFont::DemiBold));
        PlayerStyle::setInk(name, Qt::white);
        auto *detail = new PlainLabel((device.isChromecast() ? QStringLiteral("Chromecast") : QStringLiteral("DLNA")) + QStringLiteral(" · ") + device.host, row);
        detail->setObjectName(QStringLiteral("castDeviceDetail"));
        detail->setElideMode(Qt::ElideRight);
        detail->setFont(PlayerStyle::font(12));
        PlayerStyle::setInk(detail, muted());
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto *play = new ClmButton(Icons::Play, row);
        play->setObjectName(QStringLiteral("castDevicePlay"));
        play->setAccessibleName(QStringLiteral("Cast to ") + device.name);
        play->setToolTip(QStringLiteral("Cast to ") + device.name);
        play->setColor(kGold);
        play->setGlyphSize(26);
        play->setFocusPolicy(Qt::StrongFocus);
        play->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the device, so the button does not depend on m_devices
        // staying unchanged.
        connect(play, &QAbstractButton::clicked, this, [this, device]() { castTo(device); });
        line->addWidget(play, 0, Qt::AlignVCenter);
        m_deviceRows->addWidget(row);
    }
    m_deviceRows->addStretch(1);
    // Records what the rows now show; redraw() compares against it to decide whether they must be
    // rebuilt.
    m_shownDevices = m_devices;
}

// Brings the widgets in line with the members, so it has to run after a change to the URL,
// devices, error, session or scan state.
void CastSheet::redraw()
{
    if (!m_subtitle)
        return;
    if (m_castUrl) {
        // A title takes the place of the URL, which is shortened for display only; the device is
        // given the full one.
        m_subtitle->setText(m_title ? *m_title : shortUrl(*m_castUrl));
        m_subtitle->setVisible(true);
    } else {
        m_subtitle->clear();
        m_subtitle->setVisible(false);
    }
    m_noMedia->setVisible(!m_castUrl);

    // Rebuilding only when the devices differ lets a change of error or session keep the existing
    // buttons, and with them the keyboard focus.
    if (m_shownDevices != m_devices)
        rebuildDeviceRows();
    // Exactly one of the next three is visible: the spinner during a scan, the list when devices
    // were found, or the empty note when there are none. A failed scan shows that note together
    // with its error text.
    m_spinner->setVisible(m_scanning);
    m_deviceArea->setVisible(!m_scanning && !m_devices.isEmpty());
    m_empty->setVisible(!m_scanning && m_devices.isEmpty());
    m_transport->setVisible(m_session != nullptr);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());

    // Tab goes from the scan button through the devices to the transport.
    QWidget *previous = m_scanButton;
    QList<QWidget *> chain;
    // Goes through the layout because replaced rows awaiting deletion are still children of
    // m_deviceList but no longer in the layout. The stretch has no widget and is skipped.
    for (int i = 0; i < m_deviceRows->count(); ++i)
        if (QWidget *row = m_deviceRows->itemAt(i)->widget())
            chain.append(row->findChild<ClmButton *>(QStringLiteral("castDevicePlay")));
    for (ClmButton *button : m_transport->findChildren<ClmButton *>(Qt::FindDirectChildrenOnly))
        chain.append(button);
    for (QWidget *next : std::as_const(chain)) {
        if (!next)
            continue;
        // Each call links one pair, so `previous` must move along. One device gives scan button,
        // device button, Pause, Play, Stop.
        setTabOrder(previous, next);
        previous = next;
    }
}
