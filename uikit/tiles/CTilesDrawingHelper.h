// Drawing shared by the tiles grids and the zoom popup: a student's
// thumbnail as a picture, the thumbnail with its darkened name band,
// the placeholder of a student without thumbnail, the two-line caption cut
// with an ellipsis, and the pictures of this library by id. Stateless; GUI
// thread, inside a paint. Painters draw in pixels: callers scale to the DPI.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "platform/ui/UiTypes.h"

class QPainter;
class CStudentTile;

// The caption's look, already scaled to the DPI.
struct TrimmedTextFormat {
    int margin = 0;
    float fontSize = 0;
    std::wstring fontFamily;
    orvel::ui::Color textColor{};
};

class ORVEL_EXPORT CTilesDrawingHelper {
public:
    // The root under which this library's own pictures are compiled in.
    static const char* const kModuleRoot;

    // The tile's thumbnail as a picture: the one decoded when it arrived, or
    // else its bytes decoded now (JPEG, PNG or BMP as the student sent it).
    // Sides of 0 or above 16384 are refused from the header, before any pixel
    // memory is taken, and data that ends early or is damaged is no picture.
    // False, logged, for no tile, no data or bytes that are no picture.
    static bool GetTileImage(const std::shared_ptr<CStudentTile>& tile, QImage& image);
    // The picture stretched over `rect`, its lower third fading to 90 % black.
    static bool DrawThumbnail(const orvel::ui::Rect& rect, QPainter* target, const QImage& image);
    // The background colour, with the placeholder at its natural size in the middle.
    static bool DrawFakeThumbnail(const orvel::ui::Rect& rect, const QImage* placeholder, QPainter* target,
                                  orvel::ui::Color background);
    static void DrawTrimmedText(QPainter* target, const std::wstring& text, const TrimmedTextFormat& format,
                                const orvel::ui::Rect& rect);
    // Replaces what `slot` holds with the picture of that type and id under
    // `moduleRoot` (kModuleRoot for this library); false, logged, and an
    // empty slot when there is none.
    static bool LoadD2DBitmapFromResource(const char* moduleRoot, std::optional<QImage>& slot, unsigned id,
                                          const std::wstring& type);
};
