// Drag and drop of tiles between windows: a drag that offers only a move,
// carries the tiles format and blocks until it ends (the window keeps
// painting meanwhile), shown as a picture whose colour-keyed pixels are
// clear, with a hot spot; and drop targets that accept only a move that
// carries the tiles format. GUI thread only.
//
// Tests replace the drag loop with a scripted one (SetDragLoop) that delivers
// the drag to a target window as the desktop would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QPoint>
#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

class QMimeData;
class QWidget;

namespace orvel::ui {

enum class DropEffect { None, Move };

// What a drag offers and how it looks.
struct DragRequest {
    QWidget* source = nullptr;
    std::vector<std::uint8_t> payload;  // the tiles format's bytes
    QImage image;                        // the drag cursor's picture, clear pixels transparent
    QPoint hotSpot;
};

// Runs one drag to its end; the real one is Qt's drag loop.
using DragLoop = std::function<DropEffect(const DragRequest& request, QMimeData* data)>;
// nullptr goes back to Qt's loop.
ORVEL_EXPORT void SetDragLoop(DragLoop loop);

// The picture with every pixel of `transparent` made clear (the design's mask).
ORVEL_EXPORT QImage MakeDragCursorImage(const QImage& picture, Color transparent);

// Offers the payload as a move only and returns when the drag has ended:
// Move when a target took it, None otherwise.
ORVEL_EXPORT DropEffect DoTilesDragDrop(const DragRequest& request);

// Makes `widget` a drop target for tiles: a drag is accepted (as a move)
// only while it offers a move and carries the tiles format; a drop hands the
// format's bytes to `onDrop`, whose answer says whether the target took it.
// The target lives as long as the widget.
ORVEL_EXPORT void RegisterTilesDropTarget(QWidget* widget,
                                          std::function<bool(const std::vector<std::uint8_t>& payload)> onDrop);

}  // namespace orvel::ui
