// The live-view display the bridge drives in the application: the display
// features' live view behind the bridge's seam. Nothing of the toolkit shows
// here, so the bridge stays headless.
#pragma once

#include <memory>

#include "teacher/bridge/ILiveViewDisplay.h"

class CLiveViewDisplayFeature;

namespace orvel::bridge {

class CLiveViewDisplayAdapter final : public ILiveViewDisplay {
public:
    explicit CLiveViewDisplayAdapter(std::shared_ptr<CLiveViewDisplayFeature> feature);
    ~CLiveViewDisplayAdapter() override;

    bool Begin() override;
    bool End(std::uint32_t milliseconds) override;
    bool IsEnding() const override;
    bool PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries) override;
    void StartDisplayFeature() override;
    void StopDisplayFeature() override;
    int GetState() const override;
    void SetState(int state) override;
    bool CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title) override;
    void RestoreAllFeatureWindows() override;
    void CloseFeatureWindow(const std::wstring& studentId) override;

    const std::shared_ptr<CLiveViewDisplayFeature>& Feature() const { return m_spFeature; }

private:
    std::shared_ptr<CLiveViewDisplayFeature> m_spFeature;
};

// Makes the live view with the given icon (the bridge passes 110).
LiveViewDisplayFactory MakeLiveViewDisplayFactory();

}  // namespace orvel::bridge
