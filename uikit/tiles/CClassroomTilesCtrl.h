// The saved classrooms: each tile a square of its classroom's colour with
// the classroom's symbol (its first characters) large in the middle. The tile
// of the open classroom is protected against editing and deletion.
#pragma once

#include "uikit/tiles/CTilesWnd.h"

class ORVEL_EXPORT CClassroomTilesCtrl : public CTilesWnd {
public:
    explicit CClassroomTilesCtrl(QWidget* parent = nullptr);
    ~CClassroomTilesCtrl() override;

    void SetClassSymbolFontSize(float size);
    float GetClassSymbolFontSize() const { return m_fClassSymbolFontSize; }
    void SetClassSymbolTextLength(int length);
    int GetClassSymbolTextLength() const { return m_nClassSymbolTextLength; }
    void UpdateTileState(const std::wstring& classroomId, bool isOpen);

protected:
    bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect) override;
    void OnTileHover(const std::shared_ptr<CTile>&) override {}
    void DrawClassSymbolText(QPainter* target, const std::wstring& symbol, const orvel::ui::Rect& rect);

private:
    float m_fClassSymbolFontSize = 30.0f;
    int m_nClassSymbolTextLength = 2;
};
