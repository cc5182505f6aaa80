// Pictures of the attention and demo features.
#pragma once

#include <QtGui/QImage>

#include "common/image/IOrvelImage.h"

namespace orvel::display {

// An opaque view of an image's 32-bit pixels (B, G, R, A); null when the image has
// fewer bytes than its size needs. Valid while the image's buffer lives.
QImage PixelsOf(const IOrvelImage& image);

// The application's PNG of that id; null when it has none or it cannot be decoded.
QImage LoadApplicationPicture(unsigned id);

// The standard arrow pointer drawn into a picture of its own size.
QImage ArrowPointer();

}  // namespace orvel::display
