#include "platform/ui/Resources.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QResource>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {

class ResourceModule {
public:
    ResourceModule(std::string path, QString root) : m_strPath(std::move(path)), m_strRoot(std::move(root)) {}
    const std::string& Path() const { return m_strPath; }
    const QString& Root() const { return m_strRoot; }
    QString EntryPath(const std::wstring& type, const std::wstring& name) const
    {
        return ":" + m_strRoot + "/" + ToQString(type) + (name.empty() ? QString() : "/" + ToQString(name));
    }

private:
    std::string m_strPath;
    QString m_strRoot;
};

namespace {

std::atomic<ModuleHandle> g_resourceHandle{nullptr};
std::atomic<int> g_nextModule{1};
std::mutex g_pathMutex;
std::string g_executablePathOverride;

std::string RealExecutablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace

ModuleHandle LoadResourceModule(const std::string& absolutePath)
{
    try {
        std::error_code error;
        const std::filesystem::path path(absolutePath);
        if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error))
            return nullptr;
        const auto root = QString("/orvel-module-%1").arg(g_nextModule.fetch_add(1));
        if (!QResource::registerResource(QString::fromStdString(absolutePath), root))
            return nullptr;
        return new ResourceModule(absolutePath, root);
    }
    ORVEL_CATCH_ALL(nullptr)
}

void FreeResourceModule(ModuleHandle module)
{
    try {
        if (!module || module == ExecutableModule())
            return;
        QResource::unregisterResource(QString::fromStdString(module->Path()), module->Root());
        delete module;
    }
    ORVEL_CATCH_ALL()
}

ModuleHandle ExecutableModule()
{
    static const ResourceModule executable(std::string(), "/orvel/exe");
    return &executable;
}

ModuleHandle GetResourceHandle()
{
    return g_resourceHandle.load();
}

void SetResourceHandle(ModuleHandle module)
{
    g_resourceHandle.store(module);
}

std::string ModuleFileName(ModuleHandle module)
{
    if (module && module != ExecutableModule())
        return module->Path();
    {
        std::lock_guard lock(g_pathMutex);
        if (!g_executablePathOverride.empty())
            return g_executablePathOverride;
    }
    return RealExecutablePath();
}

void SetExecutablePathForTests(const std::string& path)
{
    std::lock_guard lock(g_pathMutex);
    g_executablePathOverride = path;
}

int FindResource(ModuleHandle module, const std::wstring& type, const std::wstring& name,
                 std::vector<std::uint8_t>& bytes)
{
    try {
        bytes.clear();
        if (!module)
            module = ExecutableModule();
        if (!QFileInfo(module->EntryPath(type, L"")).isDir())
            return kErrorResourceTypeNotFound;
        QResource resource(module->EntryPath(type, name));
        if (!resource.isValid() || QFileInfo(module->EntryPath(type, name)).isDir())
            return kErrorResourceNameNotFound;
        const auto data = resource.uncompressedData();
        bytes.assign(data.begin(), data.end());
        return 0;
    }
    ORVEL_CATCH_ALL(kErrorResourceNameNotFound)
}

bool LoadModuleString(ModuleHandle module, unsigned id, std::wstring& text)
{
    std::vector<std::uint8_t> bytes;
    if (FindResource(module, L"STRING", std::to_wstring(id), bytes) != 0)
        return false;
    std::wstring wide;
    if (!text::Utf8ToWide(std::string(bytes.begin(), bytes.end()), wide))
        return false;
    text = std::move(wide);
    return true;
}

std::wstring LoadResString(unsigned id)
{
    std::wstring text;
    const auto current = GetResourceHandle();
    if (current && LoadModuleString(current, id, text))
        return text;
    if (LoadModuleString(ExecutableModule(), id, text))
        return text;
    return {};
}

}  // namespace orvel::ui
