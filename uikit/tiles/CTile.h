// One tile of a tiles grid: a name, an id chosen by its owner and the flags
// the grid keeps on it. Every tile of the process, of every kind, takes the
// next unique id of one counter that starts at 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"

class CTilesWnd;
class CTileProvider;

class ORVEL_EXPORT CTile {
public:
    CTile(CTilesWnd* owner, const std::wstring& name, bool isDefault);
    virtual ~CTile();
    CTile(const CTile&) = delete;
    CTile& operator=(const CTile&) = delete;

    void SetID(const std::wstring& id) { m_strID = id; }
    std::wstring GetID() const { return m_strID; }
    void SetName(const std::wstring& name) { m_strName = name; }
    const std::wstring& GetName() const { return m_strName; }
    void SetDefault(bool value) { m_bDefault = value; }
    bool IsDefault() const { return m_bDefault; }
    void SetSelected(bool value) { m_bSelected = value; }
    bool IsSelected() const { return m_bSelected; }
    void SetFocused(bool value) { m_bFocused = value; }
    bool IsFocused() const { return m_bFocused; }
    void SetProtectedForEdit(bool value) { m_bProtectedForEdit = value; }
    bool IsProtectedForEdit() const { return m_bProtectedForEdit; }
    void SetProtectedForDelete(bool value) { m_bProtectedForDelete = value; }
    bool IsProtectedForDelete() const { return m_bProtectedForDelete; }
    void SetIPv4Address(std::uint32_t address) { m_nIPv4Address = address; }
    std::uint32_t GetIPv4Address() const { return m_nIPv4Address; }
    void SetVisible(bool value) { m_bVisible = value; }
    bool IsVisible() const { return m_bVisible; }
    void SetRect(const orvel::ui::Rect& rect) { m_rect = rect; }
    const orvel::ui::Rect& GetRect() const { return m_rect; }
    CTilesWnd* GetOwner() const { return m_pOwner; }
    int GetUniqueID() const { return m_nUniqueID; }
    // Made on the first request; the same provider afterwards. Kept by a
    // client beyond this tile, it answers "element not available".
    std::shared_ptr<CTileProvider> GetUIAProvider();
    bool HasUIAProvider() const { return m_spUIAProvider != nullptr; }
    // A link that reads null once this tile is gone.
    std::weak_ptr<CTile*> GetLifeLink() const { return m_spLife; }

private:
    std::wstring m_strID;
    std::wstring m_strName;
    bool m_bDefault;
    bool m_bSelected = false;
    bool m_bFocused = false;
    bool m_bProtectedForEdit = false;
    bool m_bProtectedForDelete = false;
    std::uint32_t m_nIPv4Address = 0;
    bool m_bVisible = true;
    orvel::ui::Rect m_rect;
    std::shared_ptr<CTileProvider> m_spUIAProvider;
    CTilesWnd* m_pOwner;
    int m_nUniqueID;
    std::shared_ptr<CTile*> m_spLife;

    static int m_nUniqueIDRef;
};
