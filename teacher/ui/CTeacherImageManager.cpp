#include "teacher/ui/CTeacherImageManager.h"

#include "teacher/ui/TeacherRibbonIds.h"

CTeacherImageManager::CTeacherImageManager() : m_spGdiplus(std::make_shared<CGdiplusWrapper>()) {}

CTeacherImageManager::~CTeacherImageManager() = default;

bool CTeacherImageManager::LoadIcons(unsigned stripId, int iconSize)
{
    // The strips are the program's own pictures, never the language module's.
    if (!m_spGdiplus->LoadBitmapFromResource(stripId, nullptr, L"PNG"))
        return false;
    const int height = int(m_spGdiplus->GetHeight());
    const auto& ids = orvel::teacher::ribbon::kLargeIconCommands;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int left = int(i) * iconSize;
        // Cell i spans the strip's height in width, one icon in height.
        m_mapIconCells[ids[i]] = QRect(QPoint(left, 0), QPoint(left + height - 1, iconSize - 1));
    }
    return true;
}

bool CTeacherImageManager::DrawImage(QPainter& painter, unsigned commandId, const QPoint& point)
{
    if (!m_spGdiplus->IsValid())
        return false;
    const auto it = m_mapIconCells.find(commandId);
    if (it == m_mapIconCells.end() || commandId == 0)
        return false;
    return m_spGdiplus->DrawBitmap(painter, it->second, point);
}
