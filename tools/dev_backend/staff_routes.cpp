#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

CLM_DEV_ROUTES(staff)
{
    Q_UNUSED(backend);
    Q_UNUSED(catalogue);
}
