// The main window's ribbon: the system button that opens the backstage, one
// tab with the classroom commands in five groups, and the help popup at the
// right of the tab row. Its sizes, font and icon strips follow its DPI,
// which it learns by WM_APP+35 like every window (the primary monitor's
// until then).
#pragma once

#include "platform/ui/Ribbon.h"

class CTeacherImageManager;

namespace orvel::teacher {
// A DPI band's icons: large and small sizes in pixels and their strips.
struct RibbonIconSet {
    int largeSize = 0;
    unsigned largeStrip = 0;
    int smallSize = 0;
    unsigned smallStrip = 0;
};
}  // namespace orvel::teacher

class CTeacherRibbon : public orvel::ui::Ribbon {
public:
    explicit CTeacherRibbon(QWidget* parent = nullptr);
    ~CTeacherRibbon() override;

    // Builds the system button, the tab, its groups and controls and the
    // help popup; called once, right after the ribbon was made.
    void CreateRibbonLayout();
    // The system button, made with its branded colours on the first call.
    orvel::ui::RibbonSystemButton* AddSystemButton();

    // The image manager that keeps the large strip for the theme; not owned.
    void SetImageManager(CTeacherImageManager* imageManager) { m_pImageManager = imageManager; }
    // Font, icons and control sizes for the current DPI.
    void UpdateDpiAwareResources();
    float GetDpi() const { return m_fDpi; }

    static orvel::teacher::RibbonIconSet _GetDpiAwareIcons(float dpi);

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    orvel::ui::RibbonControl* _AddButtonToGroup(orvel::ui::RibbonGroup* group, unsigned id, unsigned stringId);
    orvel::ui::RibbonControl* _AddSplitButtonToGroup(orvel::ui::RibbonGroup* group);
    bool _AddButtonToSplitButton(orvel::ui::RibbonControl* splitButton, unsigned id);
    orvel::ui::RibbonControl* _AddButtonToRibbon();
    void _AttachHelpMenu(orvel::ui::RibbonControl* popup);
    void _LoadDpiAwareIcons(const orvel::teacher::RibbonIconSet& icons);
    void _UpdateDpiAwareTabControlsAttributes(int largeSize, int smallSize);
    void _UpdateDpiAwareHelpButton(int smallSize);
    int S(int value) const;

    CTeacherImageManager* m_pImageManager = nullptr;
    float m_fDpi;
};
