// The look of the main window's ribbon: flat, white, the brand's green for
// the selected tab, and the large icons of enabled controls drawn from the
// image manager's PNG strip (so their alpha channel takes effect). A
// disabled control's icon stays the ribbon's own, dimmed.
#pragma once

#include <QtCore/QPoint>

#include "platform/ui/Ribbon.h"

class CTeacherImageManager;
class QPainter;

class CTeacherTheme {
public:
    // The image manager is not owned; null draws no large icon of an enabled control.
    explicit CTeacherTheme(CTeacherImageManager* imageManager) : m_pImageManager(imageManager) {}

    static orvel::ui::RibbonColors Colors();

    // Draws the large icon of the enabled control `id` at `point` (the
    // control's icon place); false when nothing was drawn.
    bool DrawControlToolBarParent(QPainter* painter, unsigned id, const QPoint& point);

    // Gives the ribbon this look; the theme must outlive the ribbon's painting.
    void Apply(orvel::ui::Ribbon& ribbon);

private:
    CTeacherImageManager* m_pImageManager;
};
