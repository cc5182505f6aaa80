// The base of windows that paint everything themselves in one drawing
// operation. A hidden or minimised window is never drawn.
#pragma once

#include <cstdint>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Window.h"

class QPainter;

class ORVEL_EXPORT CDirect2DWnd : public orvel::ui::Window {
public:
    explicit CDirect2DWnd(QWidget* parent = nullptr);
    ~CDirect2DWnd() override;

    // 1 without drawing when the window is hidden or minimised, 0 without a
    // usable target, else the result of Draw.
    std::intptr_t OnAfxDraw2D(QPainter* target);

protected:
    virtual std::intptr_t Draw(QPainter& target) = 0;
    void paintEvent(QPaintEvent* event) override;
};
