// Text on the desktop's clipboard, as Unicode. Tests install a clipboard of
// their own, which may also refuse to be opened.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

class ORVEL_EXPORT IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's contents; false when the clipboard cannot be had.
    virtual bool SetText(const std::wstring& text) = 0;
    // False when the clipboard cannot be had or holds no text.
    virtual bool GetText(std::wstring& text) const = 0;
};

// A clipboard held in memory: what was put last, and whether it opens.
class ORVEL_EXPORT ScriptedClipboard : public IClipboard {
public:
    bool SetText(const std::wstring& text) override;
    bool GetText(std::wstring& text) const override;
    // A clipboard that will not open keeps what it holds.
    void SetAvailable(bool available);
    int SetCount() const;

private:
    mutable std::mutex m_mutex;
    bool m_bAvailable = true;
    bool m_bHasText = false;
    std::wstring m_strText;
    int m_nSetCount = 0;
};

// Replaces the clipboard the two functions below use; nullptr goes back to the desktop's.
ORVEL_EXPORT void SetClipboard(std::shared_ptr<IClipboard> clipboard);

// GUI thread, for the desktop's clipboard.
ORVEL_EXPORT bool SetClipboardText(const std::wstring& text);
ORVEL_EXPORT bool GetClipboardText(std::wstring& text);

}  // namespace orvel::ui
