#include "ui/local/media_info_sheet.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/local/media_info_sheet_view.h"

#include <QAbstractButton>

QCoro::Task<> showLocalMediaInfoSheet(QWidget *context)
{
    BottomSheet::Options options;
    options.heightFactor = 0.86;
    options.background = QColor(0x0B, 0x0B, 0x0E);
    options.radius = 18;
    options.showHandle = false; // the content draws its own, with the header beside the close button
    BottomSheet *sheet = BottomSheet::open(context, new MediaInfoSheetView(), options);
    // The header has its own close button in the sheet's fixed dark look.
    if (QAbstractButton *close = sheet->closeButton())
        close->hide();
    co_await sheet->result();
}
