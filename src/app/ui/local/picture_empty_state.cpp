/*
 * Shows one of two faces in a centred column: a progress ring, or an idle block with a picture
 * icon, a message and two buttons. Both are built once in the constructor, and setScanning() then
 * swaps them by visibility alone. The button clicks only leave as the signals folderWanted and
 * imagesWanted, so finding the pictures is up to the receiver.
 */
#include "ui/local/picture_empty_state.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/progress_ring.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 72;
} // namespace

PictureEmptyState::PictureEmptyState(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pictureEmptyState"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one at the end keep the column centred vertically. A hidden
    // widget takes no room in a layout, so whichever face is showing sits in the middle.
    outer->addStretch(1);
    m_progress = new ProgressRing(this);
    outer->addWidget(m_progress, 0, Qt::AlignHCenter);
    // Agrees with m_scanning starting as false: the idle block shows until setScanning(true).
    m_progress->hide();

    // The idle parts share one parent widget, so a single setVisible() hides or shows them
    // together.
    m_idle = new QWidget(this);
    auto *column = new QVBoxLayout(m_idle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_icon = new PaintedWidget(
        [](QPainter &p, const QRect &r) { Icons::paint(p, QRectF(r), Icons::Image, QColor(158, 158, 158)); }, m_idle);
    m_icon->setFixedSize(kIconSize, kIconSize);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_message = new QLabel(QStringLiteral("Browse or open pictures to view / slideshow"), m_idle);
    m_message->setObjectName(QStringLiteral("pictureEmptyMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    m_message->setFont(Fonts::font(Fonts::text(), 15));
    column->addWidget(m_message);
    column->addSpacing(4);
    m_folder = new BusyButton(BusyButton::Kind::Filled, m_idle);
    m_folder->setObjectName(QStringLiteral("pictureEmptyFolder"));
    m_folder->setLeadingIcon(Icons::Folder);
    m_folder->setText(QStringLiteral("Open a folder"));
    column->addWidget(m_folder, 0, Qt::AlignHCenter);
    m_images = new BusyButton(BusyButton::Kind::Link, m_idle);
    m_images->setObjectName(QStringLiteral("pictureEmptyImages"));
    m_images->setLeadingIcon(Icons::Image);
    m_images->setText(QStringLiteral("Choose images"));
    column->addWidget(m_images, 0, Qt::AlignHCenter);
    outer->addWidget(m_idle, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    connect(m_folder, &QPushButton::clicked, this, &PictureEmptyState::folderWanted);
    connect(m_images, &QPushButton::clicked, this, &PictureEmptyState::imagesWanted);
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
}

QString PictureEmptyState::message() const { return m_message->text(); }

void PictureEmptyState::setScanning(bool scanning)
{
    m_scanning = scanning;
    m_progress->setVisible(scanning);
    m_idle->setVisible(!scanning);
}

// Starts from the label's current palette and replaces only the text colour, so its other roles
// stay as they are. The icon is painted in a fixed grey and does not depend on this.
void PictureEmptyState::restyle()
{
    QPalette pal = m_message->palette();
    pal.setColor(QPalette::WindowText, ClmColors::fg);
    m_message->setPalette(pal);
    update();
}
