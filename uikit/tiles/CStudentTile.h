// The tile of a student: it carries the last encoded screen thumbnail the
// student sent, exactly as sent, the picture decoded from it once, when it
// arrived, and the tile's face: that picture as the grid paints it over its
// background, made once for each picture, size, background and caption.
// Painting copies the face and never decodes. A tile holding a thumbnail is
// connected.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtGui/QImage>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/UiTypes.h"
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

    // What a face was made from: the picture, the square's size, the grid's background and the caption's look.
    struct FaceKey {
        qint64 picture = 0;
        int width = 0, height = 0;
        std::wstring name;
        orvel::ui::Color backColor;
        orvel::ui::Color textColor;
        std::wstring fontFamily;
        float fontSize = 0;
        int textMargin = 0;
        float dpi = 0;
        friend bool operator==(const FaceKey&, const FaceKey&) = default;
    };
    // The face made from `key`; null when the tile has none for it.
    const QImage* GetFace(const FaceKey& key) const;
    void SetFace(FaceKey key, QImage face);

private:
    std::shared_ptr<const COrvelMemoryBuffer> m_spImageData;
    QImage m_picture;
    std::optional<FaceKey> m_faceKey;
    QImage m_face;
};
