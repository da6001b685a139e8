#pragma once
#include <QString>

#include <optional>

class ApiClient;

// Makes a media URL from the backend absolute: empty stays empty, a URL that
// starts with "http" is kept, anything else is put straight after the base URL.
QString abs(const ApiClient &api, const std::optional<QString> &url);
