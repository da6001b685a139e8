/*
 * Resolves media links against the API base; an unset and an empty link both give a null string.
 */
#include "domain/api/media_url.h"

#include "domain/api/api_client.h"

QString abs(const ApiClient &api, const std::optional<QString> &url)
{
    if (!url || url->isEmpty())
        return QString();
    if (url->startsWith(QLatin1String("http")))
        return *url;
    return api.base() + *url;
}
