/*
 * Passes clipboard text to whichever clipboard is installed, making one for the desktop when none
 * is. The free functions fetch the current one through Current and call it outside the global
 * lock.
 */
#include "platform/ui/Clipboard.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

std::mutex g_clipboardMutex;
std::shared_ptr<IClipboard> g_clipboard;

class DesktopClipboard : public IClipboard {
public:
    bool SetText(const std::wstring& text) override
    {
        auto* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
        if (!clipboard)
            return false;
        clipboard->setText(ToQString(text), QClipboard::Clipboard);
        return true;
    }
    bool GetText(std::wstring& text) const override
    {
        auto* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
        if (!clipboard)
            return false;
        const QString value = clipboard->text(QClipboard::Clipboard);
        // A null string counts as no text and leaves the caller's string untouched; an empty but
        // non-null one succeeds.
        if (value.isNull())
            return false;
        text = FromQString(value);
        return true;
    }
};

// Returns a shared copy of the pointer, so a clipboard replaced by SetClipboard during a call
// lives until that call ends. After a null was set, the next use makes a new DesktopClipboard.
std::shared_ptr<IClipboard> Current()
{
    std::lock_guard lock(g_clipboardMutex);
    if (!g_clipboard)
        g_clipboard = std::make_shared<DesktopClipboard>();
    return g_clipboard;
}

}  // namespace

bool ScriptedClipboard::SetText(const std::wstring& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_bAvailable)
        return false;
    m_strText = text;
    m_bHasText = true;
    // Refused attempts are not counted: two successful sets and one while unavailable give 2.
    ++m_nSetCount;
    return true;
}

bool ScriptedClipboard::GetText(std::wstring& text) const
{
    std::lock_guard lock(m_mutex);
    if (!m_bAvailable || !m_bHasText)
        return false;
    text = m_strText;
    return true;
}

void ScriptedClipboard::SetAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_bAvailable = available;
}

int ScriptedClipboard::SetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nSetCount;
}

void SetClipboard(std::shared_ptr<IClipboard> clipboard)
{
    std::lock_guard lock(g_clipboardMutex);
    g_clipboard = std::move(clipboard);
}

bool SetClipboardText(const std::wstring& text)
{
    try {
        return Current()->SetText(text);
    }
    ORVEL_CATCH_ALL(false)
}

bool GetClipboardText(std::wstring& text)
{
    try {
        return Current()->GetText(text);
    }
    ORVEL_CATCH_ALL(false)
}

}  // namespace orvel::ui
