/*
 * Holds a student's encoded bytes, the picture decoded from them and one cached rendering of it.
 * GetFace returns that rendering only for an equal key.
 */
#include "uikit/tiles/CStudentTile.h"

CStudentTile::CStudentTile(CTilesWnd* owner, const std::wstring& name) : CTile(owner, name, false) {}

CStudentTile::~CStudentTile() = default;

void CStudentTile::SetImageData(const std::shared_ptr<const COrvelMemoryBuffer>& data)
{
    SetPicture(data, QImage());
}

void CStudentTile::SetPicture(const std::shared_ptr<const COrvelMemoryBuffer>& data, QImage picture)
{
    m_spImageData = data;
    m_picture = std::move(picture);
    // A face made from the old picture must not outlive it.
    m_faceKey.reset();
    m_face = QImage();
}

const QImage* CStudentTile::GetFace(const FaceKey& key) const
{
    return m_faceKey && *m_faceKey == key ? &m_face : nullptr;
}

void CStudentTile::SetFace(FaceKey key, QImage face)
{
    m_faceKey = std::move(key);
    m_face = std::move(face);
}
