// The pictures compiled into this library, by resource id.
#pragma once

#include <QtGui/QImage>

namespace orvel::display {

// The live view's placeholder: a crossed-out eye, 1280 x 720 with alpha.
constexpr unsigned kPlaceholderPictureId = 6004;

// The library's PNG of that id, decoded once; a null image when it has none.
QImage LoadDisplayPicture(unsigned id);

}  // namespace orvel::display
