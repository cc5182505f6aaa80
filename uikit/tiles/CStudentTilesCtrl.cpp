/*
 * Keeps a grid of students' screen pictures current and paints it. UpdateThumbnail decodes
 * incoming bytes, stores them in the tile and builds the face of a tile in view; DrawTile then
 * copies that face, or fills a plain square for a tile that is not connected. OnTileHover opens
 * the zoom popup and posts its size to the parent, and the popup's hidden message brings the tile
 * size back. The sizes posted or in use last also limit what the decoder accepts.
 */
#include "uikit/tiles/CStudentTilesCtrl.h"

#include <algorithm>
#include <utility>

#include <QtGui/QPainter>

#include "platform/log/OrvelLogText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Window.h"
#include "uikit/tiles/CStudentThumbnailCtrl.h"
#include "uikit/tiles/CStudentThumbnailZoomDlg.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTilesDrawingHelper.h"
#include "uikit/tiles/ThumbnailSizePayload.h"
#include "uikit/tiles/TilesMessages.h"

using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

std::string Utf8(const std::wstring& text)
{
    return orvel::ui::ToQString(text).toStdString();
}

}  // namespace

CStudentTilesCtrl::CStudentTilesCtrl(QWidget* parent)
    : CTilesWnd(parent),
      m_clrEmptyTileBack(orvel::ui::ColorFromRef(0xFF0000)),
      m_clrFakeTileBack(orvel::ui::ColorFromRef(0xFF0000)),
      m_pZoomDlg(std::make_unique<CStudentThumbnailZoomDlg>())
{
}

CStudentTilesCtrl::~CStudentTilesCtrl()
{
    // The popup goes before the grid it reports to.
    m_pZoomDlg.reset();
}

void CStudentTilesCtrl::PreSubclassWindow()
{
    CTilesWnd::PreSubclassWindow();
    // Chosen once, by the primary monitor; a later DPI change keeps it.
    const float dpi = orvel::ui::GetPrimaryMonitorDpi();
    // Without a window the image stays unset, and DrawThumbnail then hands the helper a null image
    // together with m_clrFakeTileBack.
    if (HasWindow())
        CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, m_fakeTileImage,
                                                       kFakeTileImages[int(orvel::ui::BandOf(dpi))], L"PNG");
}

bool CStudentTilesCtrl::LoadFakeTileImage(unsigned resourceId, const std::wstring& resourceType)
{
    if (!HasWindow()) {
        m_fakeTileImage.reset();
        return false;
    }
    return CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, m_fakeTileImage,
                                                          resourceId, resourceType);
}

std::shared_ptr<CStudentTile> CStudentTilesCtrl::FindStudentTile(const std::wstring& studentId) const
{
    std::shared_ptr<CTile> tile;
    GetTile(studentId, tile);
    // A tile of another class gives null just as a missing one does, so callers need a single
    // check.
    return std::dynamic_pointer_cast<CStudentTile>(tile);
}

// The key joins the kind of line with the computer or, when that is 0, with a value taken from the
// student id, so one noisy source does not use up the lines of another. An empty result means that
// the line is not written; otherwise its text goes at the end of the line.
std::optional<std::string> CStudentTilesCtrl::AdmitStudentLine(StudentLine line, const std::wstring& studentId,
                                                               std::uint32_t computer)
{
    return m_studentLines.Admit(
        orvel::log::LineKey(line, computer != 0 ? computer : orvel::log::LinePeerOf(studentId)));
}

// A null picture disconnects the tile, a refused one leaves the old picture in place, and an
// accepted one replaces bytes and picture and drops the old face. The computer number serves only
// to choose the log key.
void CStudentTilesCtrl::UpdateThumbnail(const std::wstring& studentId,
                                        const std::shared_ptr<const COrvelMemoryBuffer>& picture,
                                        std::uint32_t computer)
{
    try {
        if (studentId.empty()) {
            orvel::log::Write(orvel::log::Error, "CStudentTilesCtrl::UpdateThumbnail - empty tile id");
            return;
        }
        const auto tile = FindStudentTile(studentId);
        if (!tile) {
            if (const auto count = AdmitStudentLine(eLineNoTile, studentId, computer))
                orvel::log::Write(orvel::log::Error, "CStudentTilesCtrl::UpdateThumbnail - invalid spStudentTile" + *count);
            return;
        }
        if (!picture) {
            // Clears bytes, picture and face together, so the next paint goes to DrawEmptyTile.
            tile->SetImageData(nullptr);
            RedrawControl();
            return;
        }
        // Decoded here, once: every paint, hover and zoom draws the result.
        // A picture larger than asked for, or cut short, costs nothing more
        // and leaves the tile as it was.
        QImage decoded;
        std::string error;
        if (!orvel::ui::DecodeImage(picture->GetData(), picture->GetSize(), decoded,
                                    orvel::ui::StudentPictureLimits(ThumbnailBound()), &error)) {
            if (const auto count = AdmitStudentLine(eLineRefused, studentId, computer))
                orvel::log::Write(orvel::log::Warning, "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student " +
                                                           orvel::log::Escaped(Utf8(studentId)) + " (" +
                                                           orvel::log::Escaped(Utf8(tile->GetName())) +
                                                           ") refused: " + error + *count);
            return;
        }
        // The decoded image is moved away here, so the lines below read the picture from the tile.
        tile->SetPicture(picture, std::move(decoded));
        // A tile in view gets its face now, so that the paint only copies it.
        const Rect r = tile->GetRect(), client = ClientArea();
        const bool inView = QRect(r.left, r.top, r.Width(), r.Height())
                                .intersects(QRect(client.left, client.top, client.Width(), client.Height()));
        // A width of 1 marks a fake thumbnail, which is painted without a face. A tile passed over
        // here for being out of view gets its face when it is first painted.
        if (HasWindow() && tile->IsVisible() && inView && tile->GetPicture().width() != 1)
            Face(*tile, r);
        RedrawControl();
    }
    ORVEL_CATCH_ALL()
}

void CStudentTilesCtrl::NoteAskedSize(const Size& size)
{
    // A repeated size must not push out the older one: after A and then B, asking for B again
    // still leaves A in the second place, and its late pictures are still admitted.
    if (size == m_sizeAsked[0])
        return;
    m_sizeAsked[1] = m_sizeAsked[0];
    m_sizeAsked[0] = size;
}

// Gives the largest picture the decoder may accept, and on the way records a changed tile size.
// Width and height are taken separately from the last two sizes: 300 x 100 and 200 x 150 give 300
// x 150, which is then multiplied by kThumbnailSlack and cut to the virtual screen.
Size CStudentTilesCtrl::ThumbnailBound()
{
    // The host asks the students for the tile size whenever it changes.
    if (GetTileSize() != m_sizeTileAsked) {
        // Kept apart from m_sizeAsked, where zoom sizes are entered too; compared with those, an
        // open popup would look like a change of tile size.
        m_sizeTileAsked = GetTileSize();
        NoteAskedSize(m_sizeTileAsked);
    }
    // Pictures asked for before the last change may still be on their way.
    Size bound{std::max(m_sizeAsked[0].cx, m_sizeAsked[1].cx) * kThumbnailSlack,
               std::max(m_sizeAsked[0].cy, m_sizeAsked[1].cy) * kThumbnailSlack};
    const Rect screen = orvel::ui::GetVirtualScreenRect();
    // An empty screen rectangle would cut the bound to nothing, so it sets no limit.
    if (!screen.IsEmpty()) {
        bound.cx = std::min(bound.cx, screen.Width());
        bound.cy = std::min(bound.cy, screen.Height());
    }
    return bound;
}

void CStudentTilesCtrl::Disconnect(const std::wstring& studentId, std::uint32_t computer)
{
    try {
        HideThumbnailZoomDlg(studentId);
        const auto tile = FindStudentTile(studentId);
        if (!tile) {
            // A member that left before the window saw it join has no tile:
            // a computer can do that again and again.
            if (const auto count = AdmitStudentLine(eLineNoTileToDisconnect, studentId, computer))
                orvel::log::Write(orvel::log::Error, "CStudentTilesCtrl::Disconnect - invalid spStudentTile" + *count);
            return;
        }
        tile->SetImageData(nullptr);
        const Rect r = tile->GetRect();
        // Only this tile's square has changed, so the rest of the grid is not repainted.
        if (HasWindow() && GetRedraw() && isVisible())
            update(QRect(r.left, r.top, r.Width(), r.Height()));
    }
    ORVEL_CATCH_ALL()
}

void CStudentTilesCtrl::Remove(const std::wstring& studentId)
{
    try {
        // The popup's picture shares ownership of the tile and would go on showing the student
        // after the removal, so it is hidden first.
        HideThumbnailZoomDlg(studentId);
        RemoveTile(studentId);
    }
    ORVEL_CATCH_ALL()
}

void CStudentTilesCtrl::HideThumbnailZoomDlg(const std::wstring& studentId)
{
    if (!m_pZoomDlg || !m_pZoomDlg->HasWindow() || !m_pZoomDlg->GetPicture())
        return;
    // The picture keeps its tile after a hide, so this can match a popup that is already hidden;
    // hiding it again has no effect.
    const auto& shown = m_pZoomDlg->GetPicture()->GetTile();
    if (shown && shown->GetID() == studentId)
        m_pZoomDlg->hide();
}

// ---- painting ----------------------------------------------------------------

bool CStudentTilesCtrl::IsTileOpaque(const CTile& tile) const
{
    // Only a connected tile whose bytes were never decoded draws nothing: a
    // face holds the grid's background under a picture with transparency.
    const auto* student = dynamic_cast<const CStudentTile*>(&tile);
    return !student || !student->IsConnected() || !student->GetPicture().isNull();
}

bool CStudentTilesCtrl::DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const Rect& rect)
{
    // Cleared before each tile, so that a flag left from an earlier one cannot suppress the
    // caption of a tile painted without a face.
    m_bCaptionInFace = false;
    const auto student = std::dynamic_pointer_cast<CStudentTile>(tile);
    if (student && student->IsConnected())
        return DrawThumbnail(target, tile, rect);
    return DrawEmptyTile(target, rect);
}

bool CStudentTilesCtrl::DrawThumbnail(QPainter* target, const std::shared_ptr<CTile>& tile, const Rect& rect)
{
    // Painting the tile also repaints the popup that shows it, which is how a newly arrived
    // picture reaches an open zoom.
    if (m_pZoomDlg && m_pZoomDlg->GetShownId() == tile->GetUniqueID() && m_pZoomDlg->GetPicture()) {
        m_pZoomDlg->GetPicture()->SetBackColor(GetBackColor());
        m_pZoomDlg->GetPicture()->update();
    }
    const auto student = std::dynamic_pointer_cast<CStudentTile>(tile);
    if (!student || student->GetPicture().isNull()) {
        orvel::log::Write(orvel::log::Trace, "CStudentTilesCtrl::DrawThumbnail - could not get tile image");
        return true;
    }
    // One pixel of width is a signal and not a picture to stretch: the fake tile's image and
    // colour are used instead, and the caption is left to DrawNameText.
    if (student->GetPicture().width() == 1) {
        orvel::log::Write(orvel::log::Trace,
                          "CStudentTilesCtrl::DrawThumbnail - fake thumbnail has been received from student");
        return CTilesDrawingHelper::DrawFakeThumbnail(rect, m_fakeTileImage ? &*m_fakeTileImage : nullptr, target,
                                                      m_clrFakeTileBack);
    }
    if (target)
        target->drawImage(QPoint(rect.left, rect.top), Face(*student, rect));
    // DrawNameText clears the flag as it reads it, so it holds for one caption only.
    m_bCaptionInFace = true;
    return true;
}

// Returns the tile's cached rendering, making it first when anything in the key has changed. The
// reference is to the tile's own member, so a later SetFace or SetPicture changes what it shows.
const QImage& CStudentTilesCtrl::Face(CStudentTile& tile, const Rect& rect)
{
    // QImage gives a new cacheKey to altered or new contents, so another picture misses the cache
    // without any comparison of pixels. Whatever else affects the rendering has to be in the key
    // as well, or a stale face would be painted.
    CStudentTile::FaceKey key{tile.GetPicture().cacheKey(), rect.Width(),   rect.Height(),
                              tile.GetName(),               GetBackColor(), GetTextColor(),
                              GetFontFamilyName(),          GetFontSize(),  GetTextMargin(),
                              GetDpi()};
    if (const QImage* face = tile.GetFace(key))
        return *face;
    // Drawn as the grid would draw the tile: its background, the picture
    // stretched over the square with its band, and the caption over it. The
    // grid paints no background under the face, and a picture with an alpha
    // channel lets through what lies under it.
    QImage face(std::max(rect.Width(), 1), std::max(rect.Height(), 1), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill must come before the drawing. The size is at
    // least 1 x 1 because a painter cannot work on a null image.
    face.fill(orvel::ui::ToQColor(GetBackColor()));
    {
        // The inner block ends the painter before the image is moved into the tile.
        QPainter painter(&face);
        const Rect area{0, 0, face.width(), face.height()};
        CTilesDrawingHelper::DrawThumbnail(area, &painter, tile.GetPicture());
        // Calls the base version by name, since this class's own DrawNameText would consume
        // m_bCaptionInFace and might skip the caption.
        CTilesWnd::DrawNameText(&painter, tile.GetName(), area);
    }
    tile.SetFace(key, std::move(face));
    // SetFace received a copy of the key, so the same key finds the face just stored.
    return *tile.GetFace(key);
}

void CStudentTilesCtrl::DrawNameText(QPainter* target, const std::wstring& name, const Rect& rect)
{
    // A tile drawn from its face has its caption in it already.
    if (std::exchange(m_bCaptionInFace, false))
        return;
    CTilesWnd::DrawNameText(target, name, rect);
}

bool CStudentTilesCtrl::DrawEmptyTile(QPainter* target, const Rect& rect)
{
    if (target)
        target->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                         orvel::ui::ToQColor(m_clrEmptyTileBack));
    return true;
}

// ---- the zoom popup ----------------------------------------------------------

void CStudentTilesCtrl::OnTileHover(const std::shared_ptr<CTile>& tile)
{
    try {
        const auto student = std::dynamic_pointer_cast<CStudentTile>(tile);
        if (!student || !student->IsConnected())
            return;
        // Neither an undecoded picture nor a fake one has anything to enlarge.
        if (student->GetPicture().isNull() || student->GetPicture().width() == 1)
            return;
        // The native window is made at the first hover that needs it and then reused. The id
        // passed along is where the popup posts its hidden message.
        if (!m_pZoomDlg->HasWindow() && !m_pZoomDlg->Create(CStudentThumbnailZoomDlg::kTemplateId, GetWindowId())) {
            orvel::log::Write(orvel::log::Error, "CStudentTilesCtrl::OnTileHover - failed to create zoom window");
            return;
        }
        if (m_pZoomDlg->GetPicture())
            m_pZoomDlg->GetPicture()->SetBackColor(GetBackColor());
        // Comes before show, so that the popup's first paint already has the new tile.
        m_pZoomDlg->ShowTile(tile);

        const float dpi = GetDpi();
        const int width = orvel::ui::Scale(kZoomWidth, dpi);
        const int height = orvel::ui::Scale(kZoomHeight, dpi);
        const Rect r = tile->GetRect();
        const QPoint topLeft = mapToGlobal(QPoint(r.left, r.top));
        const Rect screen{topLeft.x(), topLeft.y(), topLeft.x() + r.Width(), topLeft.y() + r.Height()};
        // Centred on the tile, halves truncated toward zero.
        int x = screen.left - (screen.left + width - screen.right) / 2;
        // For a tile from 100 to 300 and a popup 400 high this gives 100 - (100 + 400 - 300) / 2 =
        // 0: the popup runs from 0 to 400 around the same middle, 200.
        int y = screen.top - (screen.top + height - screen.bottom) / 2;
        // Inside the virtual screen; the right and bottom edges win.
        const Rect desktop = orvel::ui::GetVirtualScreenRect();
        // The order decides what happens to a popup wider than the desktop: with a desktop from 0
        // to 300 and a width of 400, x is first kept at 0 and then becomes -100.
        x = std::max(x, desktop.left);
        y = std::max(y, desktop.top);
        if (x + width > desktop.right)
            x = desktop.right - width;
        if (y + height > desktop.bottom)
            y = desktop.bottom - height;
        m_pZoomDlg->setGeometry(x, y, width, height);
        m_pZoomDlg->show();
        m_pZoomDlg->update();
        // While the popup is open the parent is told its size in place of the tile's; the hidden
        // message undoes this.
        SetThumbnailSize(Size{width, height});
    }
    ORVEL_CATCH_ALL()
}

void CStudentTilesCtrl::SetThumbnailSize(const Size& size)
{
    // Noted before the post, so that ThumbnailBound already allows for this size when the first
    // such picture arrives.
    NoteAskedSize(size);
    auto record = std::make_unique<orvel::tiles::ThumbnailSizePayload>(size);
    const orvel::ui::WindowId parent = HasWindow() ? orvel::ui::ParentWindowId(this) : 0;
    if (!parent) {
        orvel::log::Write(orvel::log::Error, "CStudentTilesCtrl::SetThumbnailSize - invalid window");
        return;  // the record goes with this scope
    }
    // A refused post frees the record itself.
    if (!orvel::ui::Post(parent, orvel::tiles::kWmTilesThumbnailSize, 0, std::move(record)))
        orvel::log::Write(orvel::log::Error,
                          "CStudentTilesCtrl::SetThumbnailSize - cannot post thumbnail size changed message");
}

// ---- messages ----------------------------------------------------------------

std::intptr_t CStudentTilesCtrl::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == orvel::tiles::kWmDpiChanged) {
        try {
            if (m_pZoomDlg && m_pZoomDlg->GetPicture()) {
                // The high word carries the DPI: 0x00900090 gives 144. The message still goes on
                // to the base class afterwards.
                m_pZoomDlg->GetPicture()->SetDpi(float(orvel::ui::HighWord(wParam)));
                if (m_pZoomDlg->GetPicture()->isVisible())
                    m_pZoomDlg->GetPicture()->update();
            }
        }
        ORVEL_CATCH_ALL(0)
    }
    return CTilesWnd::OnMessage(message, wParam, lParam);
}

void CStudentTilesCtrl::OnPostedMessage(unsigned message, std::uintptr_t wParam,
                                        std::unique_ptr<orvel::ui::IPayload> payload)
{
    if (message == orvel::tiles::kWmTilesZoomHidden) {
        try {
            // The popup posts this on every hide outside its destruction, whether the pointer
            // left, the timer fired or the student was disconnected, so the return to the tile
            // size needs no other place.
            SetThumbnailSize(GetTileSize());
        }
        ORVEL_CATCH_ALL()
        return;
    }
    CTilesWnd::OnPostedMessage(message, wParam, std::move(payload));
}
