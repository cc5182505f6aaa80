/*
 * Carries tile bytes between widgets as a move-only drag. DoTilesDragDrop wraps the payload in
 * mime data and runs the loop set by SetDragLoop, or Qt's drag when none is set. On the target
 * side an event filter answers the drag events and hands dropped bytes to the callback. The
 * callback's answer becomes the drop action, which QtDragLoop turns into Move or None.
 */
#include "platform/ui/DragDrop.h"

#include <mutex>

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/TileDragPayload.h"

namespace orvel::ui {

namespace {

DragLoop g_loop;

DropEffect QtDragLoop(const DragRequest& request, QMimeData* data)
{
    // The drag owns the mime data once it is set, so deleting the drag frees both.
    auto* drag = new QDrag(request.source);
    drag->setMimeData(data);
    if (!request.image.isNull()) {
        const QPixmap pixmap = QPixmap::fromImage(request.image);
        drag->setPixmap(pixmap);
        drag->setHotSpot(request.hotSpot);
        drag->setDragCursor(QPixmap(1, 1), Qt::MoveAction);
    }
    // exec runs the drag's own loop: the windows keep painting until it ends.
    const Qt::DropAction done = drag->exec(Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
    return done == Qt::MoveAction ? DropEffect::Move : DropEffect::None;
}

bool Acceptable(const QMimeData* data, Qt::DropActions offered)
{
    // The offered actions are a mask: a drag offering copy and move passes, one offering only copy
    // does not.
    return data && offered.testFlag(Qt::MoveAction) && data->hasFormat(QString::fromLatin1(kTilesMimeType));
}

class TilesDropFilter : public QObject {
public:
    TilesDropFilter(QWidget* widget, std::function<bool(const std::vector<std::uint8_t>&)> onDrop)
        : QObject(widget), m_onDrop(std::move(onDrop))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (Acceptable(drag->mimeData(), drag->possibleActions())) {
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
            } else {
                drag->setDropAction(Qt::IgnoreAction);
                drag->ignore();
            }
            // True ends the event here, so the widget's own drag handlers do not run and cannot
            // change the answer.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const bool taken = Take(drop);
            if (taken) {
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
            } else {
                drop->setDropAction(Qt::IgnoreAction);
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool Take(QDropEvent* drop)
    {
        // onDrop runs inside Qt's event delivery, which an exception must not pass through.
        try {
            if (!Acceptable(drop->mimeData(), drop->possibleActions()) || !m_onDrop)
                return false;
            const QByteArray bytes = drop->mimeData()->data(QString::fromLatin1(kTilesMimeType));
            return m_onDrop(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        ORVEL_CATCH_ALL(false)
    }

    std::function<bool(const std::vector<std::uint8_t>&)> m_onDrop;
};

}  // namespace

void SetDragLoop(DragLoop loop)
{
    g_loop = std::move(loop);
}

QImage MakeDragCursorImage(const QImage& picture, Color transparent)
{
    // This format keeps one QRgb per pixel with colours not multiplied by alpha, as the cast and
    // the comparison below need.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = ToQColor(transparent).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The comparison ignores alpha. With key 0xFF00FF, 0x80FF00FF becomes 0 and 0x80102030
        // becomes the opaque 0xFF102030.
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) == key ? 0 : (line[x] | 0xFF000000);
    }
    return image;
}

DropEffect DoTilesDragDrop(const DragRequest& request)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kTilesMimeType),
                  QByteArray(reinterpret_cast<const char*>(request.payload.data()), qsizetype(request.payload.size())));
    if (g_loop) {
        // The scripted loop does not take the data as a drag does.
        std::unique_ptr<QMimeData> owned(data);
        // The data is freed on return, so the loop must not keep the pointer.
        return g_loop(request, owned.get());
    }
    return QtDragLoop(request, data);
}

void RegisterTilesDropTarget(QWidget* widget, std::function<bool(const std::vector<std::uint8_t>&)> onDrop)
{
    if (!widget)
        return;
    widget->setAcceptDrops(true);
    // The widget is the filter's parent and deletes it. After a second registration the newer
    // filter runs first and consumes the drag events, so the older callback gets no more drops.
    widget->installEventFilter(new TilesDropFilter(widget, std::move(onDrop)));
}

}  // namespace orvel::ui
