// A per-monitor window of a display feature: clears to the background colour
// and lets its feature draw the rest. A system close does not close it.
#pragma once

#include <climits>
#include <memory>

#include "platform/base/OrvelExport.h"
#include "uikit/mfcext/CDirect2DWnd.h"

class CDisplayFeature;

class ORVEL_EXPORT CDisplayFeatureWnd : public CDirect2DWnd {
public:
    CDisplayFeatureWnd();
    ~CDisplayFeatureWnd() override;

    void SetOwner(const std::weak_ptr<CDisplayFeature>& owner) { m_wpOwner = owner; }
    void SetMonitorIndex(unsigned index) { m_nMonitorIndex = index; }
    unsigned GetMonitorIndex() const { return m_nMonitorIndex; }

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    std::intptr_t Draw(QPainter& target) override;
    void closeEvent(QCloseEvent* event) override;

private:
    unsigned m_nMonitorIndex = UINT_MAX;
    std::weak_ptr<CDisplayFeature> m_wpOwner;
};

// Owns a feature window from any thread: it is destroyed on the GUI thread,
// after the message it may be handling has returned.
std::shared_ptr<CDisplayFeatureWnd> MakeFeatureWindow();
void DeleteWindowLater(QWidget* window);
