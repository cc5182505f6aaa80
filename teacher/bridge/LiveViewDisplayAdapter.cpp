/*
 * Passes each call of the bridge's display interface to the toolkit's live-view feature, and
 * supplies the factory that builds the pair. The adapter adds no thread, lock or state beyond its
 * shared pointer to the feature.
 */
#include "teacher/bridge/LiveViewDisplayAdapter.h"

#include "platform/log/OrvelLogger.h"
#include "uikit/display/CLiveViewDisplayFeature.h"

namespace orvel::bridge {

// The feature must not be null: every forwarding method uses the pointer without a test.
CLiveViewDisplayAdapter::CLiveViewDisplayAdapter(std::shared_ptr<CLiveViewDisplayFeature> feature)
    : m_spFeature(std::move(feature))
{
}

CLiveViewDisplayAdapter::~CLiveViewDisplayAdapter() = default;

bool CLiveViewDisplayAdapter::Begin()
{
    return m_spFeature->Begin();
}

bool CLiveViewDisplayAdapter::End(std::uint32_t milliseconds)
{
    return m_spFeature->End(milliseconds);
}

bool CLiveViewDisplayAdapter::IsEnding() const
{
    return m_spFeature->IsEnding();
}

bool CLiveViewDisplayAdapter::PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries)
{
    return m_spFeature->PostThreadMsg(message, wParam, lParam, tries);
}

void CLiveViewDisplayAdapter::StartDisplayFeature()
{
    m_spFeature->StartDisplayFeature();
}

void CLiveViewDisplayAdapter::StopDisplayFeature()
{
    m_spFeature->StopDisplayFeature();
}

int CLiveViewDisplayAdapter::GetState() const
{
    return m_spFeature->GetState();
}

void CLiveViewDisplayAdapter::SetState(int state)
{
    // The interface carries the state as a plain int, so it becomes the feature's own type here.
    m_spFeature->SetState(orvel::RunningState(state));
}

bool CLiveViewDisplayAdapter::CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title)
{
    return m_spFeature->CreateFeatureWindow(studentId, title);
}

void CLiveViewDisplayAdapter::RestoreAllFeatureWindows()
{
    m_spFeature->RestoreAllFeatureWindows();
}

void CLiveViewDisplayAdapter::CloseFeatureWindow(const std::wstring& studentId)
{
    m_spFeature->CloseFeatureWindow(studentId);
}

LiveViewDisplayFactory MakeLiveViewDisplayFactory()
{
    return [](unsigned int iconId) -> std::shared_ptr<ILiveViewDisplay> {
        try {
            // The feature is made first, then the adapter that shares it; if the second step
            // throws, the feature is freed. Begin is not called here, so starting the thread is
            // left to the caller, who must also expect null.
            return std::make_shared<CLiveViewDisplayAdapter>(std::make_shared<CLiveViewDisplayFeature>(iconId));
        }
        ORVEL_CATCH_ALL(nullptr)
    };
}

}  // namespace orvel::bridge
