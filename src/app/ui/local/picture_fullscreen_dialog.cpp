/*
 * Shows one picture in a black panel centred on a modal overlay. The constructor starts the decode
 * and installs the overlay; the panel first fills the area inside the margin, then layoutPanel()
 * runs again on the view's loaded signal, when the picture's proportions are known.
 */
#include "ui/local/picture_fullscreen_dialog.h"

#include "ui/kit/route.h"
#include "ui/local/picture_image_view.h"

#include <QVBoxLayout>

#include <algorithm>

PictureFullscreenDialog *PictureFullscreenDialog::open(QWidget *context, const QString &path)
{
    return new PictureFullscreenDialog(context, path);
}

// m_view takes m_panel as its parent, so m_panel must stay declared first in the class.
PictureFullscreenDialog::PictureFullscreenDialog(QWidget *context, const QString &path)
    : ModalOverlay(int(Route::Kind::Dialog), context), m_panel(new QWidget(this)), m_view(new PictureImageView(m_panel))
{
    setObjectName(QStringLiteral("pictureFullscreen"));
    m_panel->setObjectName(QStringLiteral("pictureFullscreenPanel"));
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_panel->setPalette(pal);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setZoomable(true);
    m_view->setPath(path);
    connect(m_view, &PictureImageView::loaded, this, [this]() { layoutPanel(); });
    install(context);
    m_view->setFocus();
}

void PictureFullscreenDialog::layoutPanel()
{
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QSize size = area.size();
    // Shaped to the picture once it is known, so a click beside it closes.
    if (!m_view->imageSize().isEmpty())
        size = m_view->imageSize().scaled(area.size(), Qt::KeepAspectRatio);
    // Keeps very thin pictures at least 240 on each side, or the area's size if that is smaller.
    // In a 1000 x 800 overlay the area is 984 x 784, so a 3000 x 2000 picture gets 984 x 656,
    // placed at (8, 72).
    size = size.expandedTo(QSize(std::min(240, area.width()), std::min(240, area.height())));
    const QRect panel(QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2),
                      size);
    m_panel->setGeometry(panel);
}

QRect PictureFullscreenDialog::panelRect() const { return m_panel->geometry(); }
