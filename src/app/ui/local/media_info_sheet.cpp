#include "ui/local/media_info_sheet.h"

QCoro::Task<> showLocalMediaInfoSheet(QWidget *context)
{
    Q_UNUSED(context);
    co_return;
}
