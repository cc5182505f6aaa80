// The live-view display as the session bridge drives it: a feature with a
// thread of its own that shows the selected students' screens, one window
// per student. The bridge begins and ends its thread, switches it on and
// off, hands it frame records as thread messages and opens, restores and
// closes its windows. Window work itself happens on the user-interface
// thread, behind this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread/OrvelThreadQueue.h"

class ILiveViewDisplay {
public:
    virtual ~ILiveViewDisplay() = default;

    // The feature's thread.
    virtual bool Begin() = 0;
    virtual bool End(std::uint32_t milliseconds) = 0;
    // True while End is in progress.
    virtual bool IsEnding() const = 0;
    // Frame records (WM_APP + 31 with a LiveViewImageInfo in lParam) belong to
    // the feature's thread once this returned true, to the caller otherwise.
    virtual bool PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries) = 0;

    virtual void StartDisplayFeature() = 0;
    virtual void StopDisplayFeature() = 0;
    // 0 running.
    virtual int GetState() const = 0;
    virtual void SetState(int state) = 0;

    // One window per student id; a student who has one keeps it.
    virtual bool CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title) = 0;
    virtual void RestoreAllFeatureWindows() = 0;
    virtual void CloseFeatureWindow(const std::wstring& studentId) = 0;
};

// Makes a live-view display; `iconId` is the windows' icon.
using LiveViewDisplayFactory = std::function<std::shared_ptr<ILiveViewDisplay>(unsigned int iconId)>;
