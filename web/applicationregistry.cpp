#include "applicationregistry.h"

namespace tavlo {

namespace {
ApplicationRegistry *g_instance = nullptr;
}

ApplicationRegistry *ApplicationRegistry::instance()
{
    return g_instance;
}

ApplicationRegistry::ApplicationRegistry()
{
    g_instance = this;
}

ApplicationRegistry::~ApplicationRegistry()
{
    if (g_instance == this)
        g_instance = nullptr;
}

} // namespace tavlo
