/*
 * Keeps the process-wide pointer to the application object and ties the language module's lifetime
 * to that object.
 */
#include "platform/ui/AppBase.h"

#include <atomic>
#include <cstdlib>

namespace orvel::ui {
namespace {
std::atomic<AppBase*> g_app{nullptr};
}

AppBase::AppBase()
{
    g_app.store(this);
}

AppBase::~AppBase()
{
    if (m_hLanguageModule) {
        if (GetResourceHandle() == m_hLanguageModule)
            SetResourceHandle(nullptr);
        FreeResourceModule(m_hLanguageModule);
    }
    AppBase* self = this;
    // Clears the pointer only if it still names this object; a later AppBase that has taken the
    // place stays reachable.
    g_app.compare_exchange_strong(self, nullptr);
}

bool AppBase::InitInstance()
{
    if (auto module = LoadAppLangResourceDLL()) {
        m_hLanguageModule = module;
        SetResourceHandle(module);
    }
    return true;
}

int AppBase::ExitInstance()
{
    return 0;
}

ModuleHandle AppBase::LoadAppLangResourceDLL()
{
    return nullptr;
}

AppBase* GetApp()
{
    return g_app.load();
}

void PrepareGuiProcess()
{
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

}  // namespace orvel::ui
