// Keeps the ribbon's large icons as one PNG strip of the program and the
// cell of each command in it, and draws a command's cell where the theme
// asks. The ribbon's own icons (the cut cells it draws dimmed for disabled
// controls and in popups) are registered by the ribbon beside it.
#pragma once

#include <map>
#include <memory>

#include <QtCore/QPoint>
#include <QtCore/QRect>

#include "uikit/mfcext/CGdiplusWrapper.h"

class QPainter;

class CTeacherImageManager {
public:
    CTeacherImageManager();
    ~CTeacherImageManager();
    CTeacherImageManager(const CTeacherImageManager&) = delete;
    CTeacherImageManager& operator=(const CTeacherImageManager&) = delete;

    // Loads the PNG strip `stripId` of the program and gives each command of
    // the large-icon list its cell of `iconSize`; false when the strip cannot
    // be loaded (the cells of an earlier load stay).
    bool LoadIcons(unsigned stripId, int iconSize);
    // Draws the command's cell at `point`, unscaled; false without a strip or
    // without a cell for the command.
    bool DrawImage(QPainter& painter, unsigned commandId, const QPoint& point);

    const std::map<unsigned, QRect>& GetIconCells() const { return m_mapIconCells; }

private:
    std::map<unsigned, QRect> m_mapIconCells;
    std::shared_ptr<CGdiplusWrapper> m_spGdiplus;
};
