/*
 * Copies one resource into memory at construction and decodes it to text on request. Both
 * constructors end in _Find; its failure is logged, not reported to the caller, who has to look at
 * the buffer or size.
 */
#include "uikit/mfcext/CResourceFind.h"

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

// The id is searched for as its decimal text: 101 becomes the name "101".
CResourceFind::CResourceFind(unsigned id, const std::wstring& type, orvel::ui::ModuleHandle module)
    : CResourceFind(std::to_wstring(id), type, module)
{
}

CResourceFind::CResourceFind(const std::wstring& name, const std::wstring& type, orvel::ui::ModuleHandle module)
{
    try {
        if (const int error = _Find(name, type, module))
            orvel::log::Write(orvel::log::Info, "CResourceFind::CResourceFind - failure: " + std::to_string(error));
    } catch (...) {
        // Drops bytes a broken-off read may have left, so the object looks like one whose resource
        // was not found.
        m_bytes.clear();
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

CResourceFind::~CResourceFind() = default;

int CResourceFind::_Find(const std::wstring& name, const std::wstring& type, orvel::ui::ModuleHandle module)
{
    return orvel::ui::FindResource(module, type, name, m_bytes);
}

std::wstring CResourceFind::GetAsciiBuffer() const
{
    return AsciiText(m_bytes.data(), m_bytes.size());
}

std::wstring CResourceFind::AsciiText(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto zero = bytes.find('\0'); zero != std::string::npos)
        bytes.resize(zero);
    std::wstring text;
    if (orvel::text::Utf8ToWide(bytes, text))
        return text;
    // Not UTF-8: read byte by byte, so that keys and digits still parse.
    text.clear();
    // Going through unsigned char keeps high bytes positive: 0xE9 becomes U+00E9.
    for (const unsigned char c : bytes)
        text += wchar_t(c);
    return text;
}
