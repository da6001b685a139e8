#pragma once
#include <functional>

class FakeBackend;
class DevCatalogue;

// Route groups of the development backend register themselves here, one file
// per area of the API, so adding an area touches no shared list.
class DevRoutes {
public:
    using Installer = void (*)(FakeBackend &, DevCatalogue &);
    static bool add(const char *name, Installer installer);
    static void installAll(FakeBackend &backend, DevCatalogue &catalogue);
};

#define CLM_DEV_ROUTES(name)                                                                 \
    static void name##_install(FakeBackend &backend, DevCatalogue &catalogue);               \
    [[maybe_unused]] static const bool name##_registered = DevRoutes::add(#name, name##_install); \
    static void name##_install(FakeBackend &backend, DevCatalogue &catalogue)
