#include "uikit/tiles/CStudentTile.h"

CStudentTile::CStudentTile(CTilesWnd* owner, const std::wstring& name) : CTile(owner, name, false) {}

CStudentTile::~CStudentTile() = default;

void CStudentTile::SetImageData(const std::shared_ptr<const COrvelMemoryBuffer>& data)
{
    m_spImageData = data;
    m_picture = QImage();
    m_scaled.Clear();
}

void CStudentTile::SetPicture(const std::shared_ptr<const COrvelMemoryBuffer>& data, QImage picture)
{
    m_spImageData = data;
    m_picture = std::move(picture);
}
