// Covers every monitor with a frozen picture of the screen, the
// application's picture and a two-line notice.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/image/IOrvelImage.h"
#include "platform/base/OrvelExport.h"
#include "uikit/display/CDisplayFeature.h"

namespace platform::display {
class IDisplaySource;
}

class ORVEL_EXPORT CAttentionDisplayFeature : public CDisplayFeature {
public:
    static constexpr const wchar_t* kWndClassName = L"[Orvel] DISPLAY FEATURE";
    // CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE
    static constexpr unsigned kClassStyle = 515;
    static constexpr unsigned kTitleStringId = 139;
    static constexpr unsigned kMessageStringId = 140;

    CAttentionDisplayFeature(unsigned iconId, unsigned pictureId);
    ~CAttentionDisplayFeature() override;

    // The display source this library captures from (tests install a scripted one).
    static void InstallDisplaySource(std::shared_ptr<platform::display::IDisplaySource> source);

protected:
    bool OnBeforeStart() override;
    void OnSwitchDesktop() override;
    std::wstring GetName() const override;
    void AdjustWindow(unsigned monitorIndex, orvel::ui::Rect& rect) const override;
    bool Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex) override;

    void CaptureAllDisplays();

private:
    // Written on the feature thread before the windows exist and on a desktop
    // switch; read by the GUI thread's paints.
    std::mutex m_capturesMutex;
    std::vector<std::unique_ptr<IOrvelImage>> m_captures;
    std::wstring m_strTitle;
    std::wstring m_strMessage;
    unsigned m_nPictureId;
};
