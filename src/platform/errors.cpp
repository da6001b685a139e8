/*
 * Turns failures into display text: an AppError supplies its own form, other exceptions get a
 * generic prefix.
 */
#include "errors.h"

const char *AppError::what() const noexcept
{
    // Filled on first use and kept in the object, so the returned pointer outlives this call.
    if (m_what.empty())
        m_what = toString().toStdString();
    return m_what.c_str();
}

QString errorText(const std::exception &error)
{
    if (auto *app = dynamic_cast<const AppError *>(&error))
        return app->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}
