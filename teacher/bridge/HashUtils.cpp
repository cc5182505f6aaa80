/*
 * Hashes a wide text with SHA-1 and spells a digest as text: HashText fills the HashValue whose
 * bytes HashToHexString then reads.
 */
#include "teacher/bridge/HashUtils.h"

#include "platform/base/OrvelText.h"
#include "platform/base/OrvelMachineIdentity.h"
#include "platform/log/OrvelLogger.h"

bool HashText(const std::wstring& text, HashValue& hash)
{
    try {
        std::string bytes;
        orvel::text::AppendUtf16Le(text, bytes);
        orvel::platform::Sha1Digest digest{};
        // The digest is a local, so a failure here returns before the caller's hash is touched.
        if (!orvel::platform::ComputeSha1(bytes.data(), bytes.size(), digest))
            return false;
        hash.m_dwSize = static_cast<std::uint32_t>(digest.size());
        hash.m_bytes.assign(digest.begin(), digest.end());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::wstring HashToHexString(const HashValue& hash)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(hash.m_bytes.size() * 2);
    for (const std::uint8_t byte : hash.m_bytes) {
        // High half first: 0x3F gives "3f".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}
