// What the tiles tests share: a parent that records what the grids send it, a
// grid whose tiles are plain squares and which records its hooks, scripted
// timers and screens, thumbnails encoded for real.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <turbojpeg.h>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"
#include "tests/ui/SentMessage.h"
#include "uikit/tiles/CTilesWnd.h"
#include "uikit/tiles/TilesMessages.h"

namespace orvel::test {

// Records each message it receives. The message is stored before the callback runs, so a handler
// that looks at the recorded list finds the current message as its last entry.
class RecordingParent : public ui::Window {
public:
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        sent.push_back({message, wParam, lParam});
        // The callback is not given wParam; a handler that needs it can read it from sent.back().
        if (onMessage)
            onMessage(message, lParam);
        return 0;
    }
    std::vector<SentMessage> Of(unsigned message) const
    {
        std::vector<SentMessage> out;
        for (const auto& m : sent)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    std::vector<SentMessage> sent;
    std::function<void(unsigned, std::intptr_t)> onMessage;
};

// Gives the tile's address in the type of a message's lParam, for comparison with what was
// recorded. It takes no share in ownership, so the value identifies the tile only while something
// else keeps that tile alive.
inline std::intptr_t Ptr(const std::shared_ptr<CTile>& tile)
{
    return reinterpret_cast<std::intptr_t>(tile.get());
}

// A grid whose tiles are squares of one colour, and which records its hooks.
class TestGrid : public CTilesWnd {
public:
    explicit TestGrid(QWidget* parent = nullptr) : CTilesWnd(parent) {}
    using CTilesWnd::DrawTrimmedText;
    using CTilesWnd::OnMouseMove;
    using CTilesWnd::OnLButtonDown;
    using CTilesWnd::OnLButtonUp;

    std::vector<int> hovered;
    std::vector<std::shared_ptr<CTile>> dragged;
    std::vector<std::string> steps;  // the drawing steps of the last paint, by tile name
    QColor tileColor = QColor(40, 40, 40);

protected:
    bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const ui::Rect& rect) override
    {
        steps.push_back("tile " + Name(tile));
        // QRect takes a width and a height here, not the right and bottom edges.
        target->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), tileColor);
        return true;
    }
    void DrawNameText(QPainter* target, const std::wstring& name, const ui::Rect& rect) override
    {
        // Recorded before the base class draws, so the list follows the order in which the hooks
        // are entered.
        steps.push_back("name");
        CTilesWnd::DrawNameText(target, name, rect);
    }
    void DrawSelectionRectangle(QPainter* target, const ui::Rect& rect) override
    {
        steps.push_back("frame");
        CTilesWnd::DrawSelectionRectangle(target, rect);
    }
    void DrawSelectionCheckBox(QPainter* target, const ui::Rect& rect) override
    {
        steps.push_back("check");
        CTilesWnd::DrawSelectionCheckBox(target, rect);
    }
    void DrawEditButton(QPainter* target, const ui::Rect& rect) override
    {
        steps.push_back("edit");
        CTilesWnd::DrawEditButton(target, rect);
    }
    // Keeps only the id, whereas the drag hook below stores the shared pointer and so keeps its
    // tile alive until the list goes.
    void OnTileHover(const std::shared_ptr<CTile>& tile) override { hovered.push_back(tile->GetUniqueID()); }
    void HandleDragBegin(std::shared_ptr<CTile> tile) override { dragged.push_back(tile); }

private:
    static std::string Name(const std::shared_ptr<CTile>& tile)
    {
        return ui::ToQString(tile->GetName()).toStdString();
    }
};

// Scripted timers and one monitor, for the life of the object.
struct ScriptedDesktop {
    // The members declared below are initialised before this body runs, so both sources exist when
    // they are installed.
    ScriptedDesktop()
    {
        ui::SetTimerSource(timers);
        ui::SetScreenSource(screens);
    }
    ~ScriptedDesktop()
    {
        // Null is set rather than the previous source, so two of these objects must not overlap:
        // the first to go would clear the sources of the other.
        ui::SetTimerSource(nullptr);
        ui::SetScreenSource(nullptr);
    }
    std::shared_ptr<ui::ScriptedTimers> timers = std::make_shared<ui::ScriptedTimers>();
    std::shared_ptr<ui::ScriptedScreens> screens = ui::ScriptedScreens::Single(1920, 1080);
};

inline void SendDpi(CTilesWnd& grid, int dpi)
{
    // Both halves carry the same value, each cut to 16 bits: 144 is sent as 0x00900090.
    ui::Send(grid.GetWindowId(), tiles::kWmDpiChanged, ui::MakeWord32(std::uint16_t(dpi), std::uint16_t(dpi)), 0);
}

// Runs the posted messages (the grid's deferred initialisation among them).
inline void ProcessPosted()
{
    QCoreApplication::sendPostedEvents();
    // Picks up what the handlers run by the first call have posted in turn, along with pending
    // window system events.
    QCoreApplication::processEvents();
}

inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels. After this fill, whatever the widget leaves unpainted
    // shows up as magenta.
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Delivers the event straight to the widget and returns once it is handled, with no hit testing.
// As Qt has it, button is the one that changed and buttons are those held after the event.
inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPoint global = widget.mapToGlobal(pos);
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(global), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

inline void Click(QWidget& widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    // The released button is no longer among the held ones, hence NoButton for the state.
    SendMouse(widget, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void Move(QWidget& widget, QPoint pos, bool leftHeld = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move changes no button, so a drag shows only in the held state.
    SendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, leftHeld ? Qt::LeftButton : Qt::NoButton, modifiers);
}

inline std::vector<std::uint8_t> EncodeJpeg(const QImage& source, int quality = 90, int flags = 0)
{
    // Gives three bytes per pixel in the order that TJPF_RGB names. Rows are padded to four bytes,
    // so a 5 pixel row takes 16 bytes, not 15, and the encoder must be told bytesPerLine.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    tjhandle tj = tjInitCompress();
    // A null buffer lets TurboJPEG allocate the output itself, so it has to be released with
    // tjFree, after the bytes are copied out.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_RGB, &out, &size,
                TJSAMP_444, quality, flags);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

inline std::vector<std::uint8_t> EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage writes to an open device; the buffer puts the data into the byte array above.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline std::shared_ptr<const COrvelMemoryBuffer> Buffer(const std::vector<std::uint8_t>& bytes)
{
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    // An empty vector may have a null data pointer, so nothing is appended and the result is an
    // empty buffer.
    if (!bytes.empty())
        buffer->Append(bytes.data(), std::uint32_t(bytes.size()));
    return buffer;
}

}  // namespace orvel::test
