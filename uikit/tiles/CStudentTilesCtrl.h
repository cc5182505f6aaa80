// The students grid of the thumbnails pane. A tile draws its student's last
// thumbnail with a darkened name band, a plain square of the empty-tile
// colour while the student is not connected, or the placeholder picture when
// the student sent a fake (one pixel wide) thumbnail. Resting on a connected
// tile opens the zoom popup over it; while the popup shows, the grid asks its
// parent (WM_APP+15) for thumbnails of the popup's size, and for the tile
// size again when it hides. A thumbnail is decoded once, when it arrives, and
// only when its sides are within twice what the grid asked for (never more
// than the virtual screen) and its data is whole; any other leaves the tile's
// last picture and is logged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtGui/QImage>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/LineLimiter.h"
#include "uikit/tiles/CTilesWnd.h"

class CStudentThumbnailZoomDlg;

class ORVEL_EXPORT CStudentTilesCtrl : public CTilesWnd {
public:
    // The placeholder by the primary monitor's DPI band.
    static constexpr unsigned kFakeTileImages[4] = {5014, 5015, 5016, 5017};
    static constexpr int kZoomWidth = 450;
    static constexpr int kZoomHeight = 253;
    // How many times the asked size a thumbnail's side may be.
    static constexpr int kThumbnailSlack = 2;

    explicit CStudentTilesCtrl(QWidget* parent = nullptr);
    ~CStudentTilesCtrl() override;

    // `computer`: where the student's bytes came from (its address, or a
    // stand-in); the lines they may cause go by it, else by the student.
    void UpdateThumbnail(const std::wstring& studentId, const std::shared_ptr<const COrvelMemoryBuffer>& picture,
                         std::uint32_t computer = 0);
    void Disconnect(const std::wstring& studentId, std::uint32_t computer = 0);
    void Remove(const std::wstring& studentId);
    // Neither redraws.
    void SetEmptyTileBackColor(orvel::ui::Color color) { m_clrEmptyTileBack = color; }
    void SetFakeTileBackColor(orvel::ui::Color color) { m_clrFakeTileBack = color; }
    // A picture of this library in place of the placeholder; false before the window exists.
    bool LoadFakeTileImage(unsigned resourceId, const std::wstring& resourceType);

    // What the tests and the host look at.
    const std::optional<QImage>& GetFakeTileImage() const { return m_fakeTileImage; }
    // The largest sides a thumbnail may have now.
    orvel::ui::Size ThumbnailBound();
    CStudentThumbnailZoomDlg* GetZoomDlg() const { return m_pZoomDlg.get(); }

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnPostedMessage(unsigned message, std::uintptr_t wParam,
                         std::unique_ptr<orvel::ui::IPayload> payload) override;

protected:
    void PreSubclassWindow() override;
    bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect) override;
    void DrawNameText(QPainter* target, const std::wstring& name, const orvel::ui::Rect& rect) override;
    bool IsTileOpaque(const CTile& tile) const override;
    void OnTileHover(const std::shared_ptr<CTile>& tile) override;

private:
    bool DrawThumbnail(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect);
    // The tile's face for a square of `rect`'s size, made when the tile has none for it.
    const QImage& Face(class CStudentTile& tile, const orvel::ui::Rect& rect);
    bool DrawEmptyTile(QPainter* target, const orvel::ui::Rect& rect);
    void SetThumbnailSize(const orvel::ui::Size& size);
    void NoteAskedSize(const orvel::ui::Size& size);
    void HideThumbnailZoomDlg(const std::wstring& studentId);
    std::shared_ptr<class CStudentTile> FindStudentTile(const std::wstring& studentId) const;
    // The lines a student's pictures and leaves cause, which it can repeat at will:
    // once a minute per line and student, with the count since the last.
    enum StudentLine : std::uint32_t { eLineNoTile, eLineRefused, eLineNoTileToDisconnect };
    std::optional<std::string> AdmitStudentLine(StudentLine line, const std::wstring& studentId, std::uint32_t computer);

    orvel::ui::Color m_clrEmptyTileBack;
    orvel::ui::Color m_clrFakeTileBack;
    std::optional<QImage> m_fakeTileImage;
    std::unique_ptr<CStudentThumbnailZoomDlg> m_pZoomDlg;
    // The last two sizes asked of the students, latest first, and the tile size they knew.
    orvel::ui::Size m_sizeAsked[2] = {};
    orvel::ui::Size m_sizeTileAsked{};
    bool m_bCaptionInFace = false;  // the tile just drawn came with its caption
    orvel::log::LineLimiter m_studentLines;
};
