// A picture drawn again and again over rectangles of one size: scaled once,
// smoothly, to that size and kept until the picture or the size changes, so
// that a paint copies pixels and neither decodes nor scales.
#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

class ORVEL_EXPORT ScaledPicture {
public:
    // `picture` at `size`: the picture itself (shared, not copied) when it
    // has that size; a null image for a null picture or an empty size.
    const QImage& At(const QImage& picture, const QSize& size);
    void Clear();

private:
    QImage m_scaled;
    qint64 m_nSourceKey = 0;
};

}  // namespace orvel::ui
