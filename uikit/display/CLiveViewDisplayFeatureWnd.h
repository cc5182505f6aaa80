// The live-view window of one student. Every record reaches it as a posted
// message from the feature's thread, with the picture that thread decoded
// from it; the window keeps the latest and letterboxes it into its client
// area, scaled once for each picture and client size, so a paint is a copy.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <QtCore/QBasicTimer>
#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/ScaledPicture.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/UiTypes.h"
#include "uikit/display/LiveViewImageInfo.h"
#include "uikit/mfcext/CDirect2DWnd.h"

class CDisplayFeature;
class CLiveViewDisplayFeature;

class ORVEL_EXPORT CLiveViewDisplayFeatureWnd : public CDirect2DWnd {
public:
    static constexpr int kMinClientWidth = 300;
    static constexpr int kMinClientHeight = 180;
    static constexpr int kFrameTimerId = 10;

    CLiveViewDisplayFeatureWnd();
    ~CLiveViewDisplayFeatureWnd() override;

    void SetOwner(const std::weak_ptr<CDisplayFeature>& owner) { m_wpOwner = owner; }
    void SetStudentId(const std::wstring& id) { m_strStudentId = id; }
    void SetFrameTimeout(int milliseconds) { m_nFrameTimeoutMs = milliseconds; }
    const std::wstring& GetStudentId() const { return m_strStudentId; }
    // Set on the GUI thread before the window is published to the feature's
    // thread, which reads them: the student's name as the title shows it,
    // and the sides no picture the window shows needs more than (the
    // virtual screen's when the window was made).
    void SetStudentName(const std::wstring& name) { m_strStudentName = name; }
    const std::wstring& GetStudentName() const { return m_strStudentName; }
    void SetPictureBound(orvel::ui::Size sides) { m_pictureBound = sides; }
    orvel::ui::Size GetPictureBound() const { return m_pictureBound; }

    // True from creation until its close began; any thread.
    bool IsOpen() const { return m_bOpen.load(); }
    void SetOpen(bool open) { m_bOpen.store(open); }

    // GUI thread, for the owner's checks.
    bool HasRecord() const { return m_spRecord != nullptr; }
    bool IsFirstFrame() const { return m_bFirstFrame; }
    bool IsFrameTimerActive() const { return m_frameTimer.isActive(); }
    QSize GetPictureSize() const { return m_picture.size(); }

    // Sizes the minimum client area by the primary monitor's DPI.
    void UpdateMinimumSize();

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnPostedMessage(unsigned message, std::uintptr_t wParam, std::unique_ptr<orvel::ui::IPayload> payload) override;

protected:
    std::intptr_t Draw(QPainter& target) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnSysCommandClose(QCloseEvent* event);
    void SetLiveViewImage(std::unique_ptr<LiveViewImageInfo> record, QImage picture);
    void DropRecord();
    void FitToFirstFrame(const LiveViewImageInfo& record);
    bool DrawPlaceholder(QPainter& target);
    bool DrawFrame(QPainter& target);

    std::wstring m_strStudentId;
    std::wstring m_strStudentName;
    orvel::ui::Size m_pictureBound{orvel::ui::kMaxImageSide, orvel::ui::kMaxImageSide};
    std::weak_ptr<CDisplayFeature> m_wpOwner;
    std::unique_ptr<LiveViewImageInfo> m_spRecord;
    QImage m_picture;  // decoded from the record's bytes; null when they were refused
    orvel::ui::ScaledPicture m_scaled;
    bool m_bFirstFrame = true;
    QImage m_placeholder;
    QBasicTimer m_frameTimer;
    int m_nFrameTimeoutMs = 3300;
    std::atomic<bool> m_bOpen{true};
};

namespace orvel {

// Decodes picture bytes from a student through the layer's checked decoder:
// sides at most `maxSides`, data whole, a JPEG larger than `fitSides`
// scaled down to fit; false (logged) for bytes it refuses. A picture that
// would cost more work than any an encoder writes (a JPEG of too many
// scans) is no damaged one: with `refusal` given, it is not logged here but
// said there, for the caller's own line. With `damage` given, why damaged
// bytes were refused is said there too, for a caller that knows whose they
// are and writes the line itself.
bool CImageFromMemoryBuffer(const void* data, std::size_t length, QImage& image,
                            orvel::ui::Size maxSides = {orvel::ui::kMaxImageSide, orvel::ui::kMaxImageSide},
                            orvel::ui::Size fitSides = {orvel::ui::kMaxImageSide, orvel::ui::kMaxImageSide},
                            std::string* refusal = nullptr, std::string* damage = nullptr);

// The line of damaged bytes, ahead of why the decoder refused them.
inline constexpr const char* kDamagedPictureLine = "orvel::CImageFromMemoryBuffer load image failed with ";

}  // namespace orvel
