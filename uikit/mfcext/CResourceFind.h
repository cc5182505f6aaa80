// The bytes of one resource of a module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Resources.h"

class ORVEL_EXPORT CResourceFind {
public:
    // A null module means the program's own resources.
    CResourceFind(unsigned id, const std::wstring& type, orvel::ui::ModuleHandle module);
    CResourceFind(const std::wstring& name, const std::wstring& type, orvel::ui::ModuleHandle module);
    virtual ~CResourceFind();

    // Null and 0 when the resource was not found or is empty.
    const std::uint8_t* GetBuffer() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::uint32_t GetSize() const { return std::uint32_t(m_bytes.size()); }
    // The bytes up to the size or the first zero byte, as text.
    std::wstring GetAsciiBuffer() const;
    // The same reading of any bytes: up to the first zero, UTF-8, or byte by
    // byte when that is no UTF-8.
    static std::wstring AsciiText(const std::uint8_t* bytes, std::size_t size);

private:
    int _Find(const std::wstring& name, const std::wstring& type, orvel::ui::ModuleHandle module);

    std::vector<std::uint8_t> m_bytes;
};
