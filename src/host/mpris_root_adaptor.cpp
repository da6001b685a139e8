#include "mpris_root_adaptor.h"

#include "mpris_service.h"

MprisRootAdaptor::MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

void MprisRootAdaptor::Raise()
{
    m_service->requestRaise();
}

void MprisRootAdaptor::Quit()
{
    // CanQuit is false: the program ends from its own menu only.
}
