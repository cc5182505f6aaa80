// The picture of the zoom popup: the shown student's thumbnail stretched over
// the whole control with its darkened band, and the student's name in the
// popup's caption font. A picture with an alpha channel lets through the
// grid's background, as on its tile. It lets the mouse through to the popup.
#pragma once

#include <memory>
#include <string>

#include <QtWidgets/QWidget>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/ScaledPicture.h"
#include "platform/ui/UiTypes.h"

class CTile;

class ORVEL_EXPORT CStudentThumbnailCtrl : public QWidget {
public:
    static constexpr int kControlId = 5008;

    explicit CStudentThumbnailCtrl(QWidget* parent);
    ~CStudentThumbnailCtrl() override;

    void SetTile(std::shared_ptr<CTile> tile) { m_spTile = std::move(tile); }
    const std::shared_ptr<CTile>& GetTile() const { return m_spTile; }
    // The colour under the picture: the background of the grid it zooms.
    void SetBackColor(orvel::ui::Color color) { m_clrBack = color; }
    orvel::ui::Color GetBackColor() const { return m_clrBack; }
    void SetDpi(float dpi) { m_fDpi = dpi; }
    float GetDpi() const { return m_fDpi; }
    // The caption's margin and font size in pixels for the DPI.
    int CaptionMargin() const;
    float CaptionFontSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawBackground(QPainter* target);
    void DrawTileName(QPainter* target);

    std::shared_ptr<CTile> m_spTile;
    orvel::ui::ScaledPicture m_scaled;
    int m_nTextMargin = 8;
    float m_fFontSize = 13.0f;
    std::wstring m_strFontFamily = L"Segoe UI";
    orvel::ui::Color m_clrText;
    orvel::ui::Color m_clrBack;
    float m_fDpi = orvel::ui::kDefaultDpi;
};
