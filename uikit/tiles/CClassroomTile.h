// The tile of a saved classroom: a square of its own colour.
#pragma once

#include "platform/ui/UiTypes.h"
#include "uikit/tiles/CTile.h"

class ORVEL_EXPORT CClassroomTile : public CTile {
public:
    CClassroomTile(CTilesWnd* owner, const std::wstring& name, orvel::ui::Color backColor, bool isDefault);
    ~CClassroomTile() override;

    // Does not redraw.
    void SetBackColor(orvel::ui::Color color) { m_clrBack = color; }
    orvel::ui::Color GetBackColor() const { return m_clrBack; }

private:
    orvel::ui::Color m_clrBack;
};
