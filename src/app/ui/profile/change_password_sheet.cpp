#include "ui/profile/change_password_sheet.h"

ChangePasswordSheet::ChangePasswordSheet(AppStrings strings, AuthState *auth, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)), m_auth(auth)
{
}

QCoro::Task<> ChangePasswordSheet::open(QWidget *, AppStrings, AuthState *) { co_return; }
