// The computers found on the network: plain squares of one colour with the
// darkened lower band a student thumbnail has, and the computer's name.
#pragma once

#include "uikit/tiles/CTilesWnd.h"

class ORVEL_EXPORT CComputerTilesCtrl : public CTilesWnd {
public:
    explicit CComputerTilesCtrl(QWidget* parent = nullptr);
    ~CComputerTilesCtrl() override;

    // Does not redraw.
    void SetEmptyTileBackColor(orvel::ui::Color color) { m_clrTileBack = color; }
    orvel::ui::Color GetEmptyTileBackColor() const { return m_clrTileBack; }

protected:
    bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect) override;
    void DrawNameText(QPainter* target, const std::wstring& name, const orvel::ui::Rect& rect) override;
    void OnTileHover(const std::shared_ptr<CTile>&) override {}

private:
    orvel::ui::Color m_clrTileBack;
};
