// The tile of a student: it carries the last encoded screen thumbnail the
// student sent, exactly as sent, and the picture decoded from it once, when
// it arrived; painting draws that picture and never decodes. A tile holding
// a thumbnail is connected.
#pragma once

#include <memory>

#include <QtCore/QSize>
#include <QtGui/QImage>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/ScaledPicture.h"
#include "uikit/tiles/CTile.h"

class ORVEL_EXPORT CStudentTile : public CTile {
public:
    CStudentTile(CTilesWnd* owner, const std::wstring& name);
    ~CStudentTile() override;

    // An empty pointer makes the tile not connected. Bytes given this way
    // come without a decoded picture.
    void SetImageData(const std::shared_ptr<const COrvelMemoryBuffer>& data);
    void GetImageData(std::shared_ptr<const COrvelMemoryBuffer>& data) const { data = m_spImageData; }
    bool IsConnected() const { return m_spImageData != nullptr; }

    // The thumbnail with the picture decoded from it.
    void SetPicture(const std::shared_ptr<const COrvelMemoryBuffer>& data, QImage picture);
    const QImage& GetPicture() const { return m_picture; }
    // The picture at `size` (a tile's), scaled once for each picture and size.
    const QImage& GetPictureAt(const QSize& size) { return m_scaled.At(m_picture, size); }

private:
    std::shared_ptr<const COrvelMemoryBuffer> m_spImageData;
    QImage m_picture;
    orvel::ui::ScaledPicture m_scaled;
};
