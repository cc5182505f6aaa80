// The hover zoom of the students grid: a borderless window over the hovered
// tile showing its thumbnail large. It hides when the pointer leaves it, or
// at the once-a-second check when the pointer is elsewhere (it may appear
// under a pointer that then leaves without moving inside it); every hide
// posts WM_APP+16 to the grid that showed it.
#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Window.h"

class CTile;
class CStudentThumbnailCtrl;

class ORVEL_EXPORT CStudentThumbnailZoomDlg : public orvel::ui::Window {
public:
    static constexpr unsigned kTemplateId = 5001;
    static constexpr unsigned kCheckTimer = 0;
    static constexpr unsigned kCheckPeriod = 1000;

    CStudentThumbnailZoomDlg();
    ~CStudentThumbnailZoomDlg() override;

    // Makes the window (hidden, without a parent); `creator` gets WM_APP+16.
    bool Create(unsigned templateId, orvel::ui::WindowId creator);
    bool HasWindow() const;

    // Records the tile shown and hands it to the picture.
    void ShowTile(const std::shared_ptr<CTile>& tile);
    int GetShownId() const { return m_nUniqueID; }
    CStudentThumbnailCtrl* GetPicture() const { return m_pPicture; }
    bool IsTracking() const { return m_bTracking; }

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnShowWindow(bool show);
    void OnMouseLeave();
    void OnTimer(unsigned id);

    bool m_bTracking = false;
    CStudentThumbnailCtrl* m_pPicture = nullptr;
    int m_nUniqueID = -1;
    orvel::ui::WindowId m_creator = 0;
    bool m_bDestroying = false;
};
