/*
 * Keeps one scaled copy of the last picture, keyed by its cacheKey and the target size.
 */
#include "platform/ui/ScaledPicture.h"

namespace orvel::ui {

const QImage& ScaledPicture::At(const QImage& picture, const QSize& size)
{
    if (picture.isNull() || size.isEmpty()) {
        Clear();
        return m_scaled;
    }
    if (picture.cacheKey() != m_nSourceKey || m_scaled.size() != size) {
        m_scaled = picture.size() == size ? picture
                                          : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The source's key is stored, since the scaled result carries another key of its own.
        m_nSourceKey = picture.cacheKey();
    }
    return m_scaled;
}

void ScaledPicture::Clear()
{
    m_scaled = QImage();
    m_nSourceKey = 0;
}

}  // namespace orvel::ui
