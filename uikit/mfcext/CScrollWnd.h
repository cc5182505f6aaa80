// A plain window that scrolls a content of a given total size: vertically
// always, horizontally only when switched on. The bars sit at the right and
// bottom edges; ClientRect is the area between them.
#pragma once

#include <QtWidgets/QScrollBar>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/Window.h"

class ORVEL_EXPORT CScrollWnd : public orvel::ui::Window {
public:
    // Scroll requests of a bar, as numbers the scroll handlers receive.
    enum ScrollCode : unsigned {
        SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
    };
    static constexpr unsigned kWheelPageScroll = 0xFFFFFFFF;
    // Asks SetScrollSizes for the default page and line sizes.
    static constexpr orvel::ui::Size m_sizeDefault{0, 0};

    explicit CScrollWnd(QWidget* parent = nullptr);
    ~CScrollWnd() override;

    // Page = total / 10 and line = page / 10 where the default is passed.
    void SetScrollSizes(const orvel::ui::Size& total, orvel::ui::Size page = m_sizeDefault,
                        orvel::ui::Size line = m_sizeDefault);
    orvel::ui::Size GetTotalSize() const { return m_totalDev; }
    orvel::ui::Size GetPageSize() const { return m_pageDev; }
    orvel::ui::Size GetLineSize() const { return m_lineDev; }
    void EnableHorizontalScrollbar(bool enable) { m_bHorzScrollbarEnabled = enable; }

    orvel::ui::Point GetScrollPosition() const;
    void ScrollToPosition(orvel::ui::Point position);
    QRect ClientRect() const;
    bool HasHorizontalBar() const { return !m_barHorz.isHidden(); }
    bool HasVerticalBar() const { return !m_barVert.isHidden(); }

    // Low byte: the horizontal request, high byte: the vertical one (0xFF: none).
    virtual bool OnScroll(unsigned scrollCode, unsigned position, bool doScroll);
    virtual bool OnScrollBy(orvel::ui::Size scroll, bool doScroll);

protected:
    // Lines per wheel notch, kWheelPageScroll for a page per notch.
    virtual unsigned GetWheelScrollLines() const;

    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void UpdateBars();
    orvel::ui::Size GetScrollBarSizes() const;
    bool GetTrueClientSize(orvel::ui::Size& size, orvel::ui::Size& sizeSb) const;
    void GetScrollBarState(orvel::ui::Size client, bool& needHorz, bool& needVert, orvel::ui::Size& range,
                           orvel::ui::Point& move, bool insideClient) const;
    void ScrollToDevicePosition(orvel::ui::Point position);
    bool DoMouseWheel(int delta);
    void PlaceBars();
    void OnBarAction(QScrollBar& bar, int action, bool vertical);
    int GetScrollLimit(const QScrollBar& bar) const;

    bool m_bInsideUpdate = false;
    orvel::ui::Size m_totalDev;
    orvel::ui::Size m_pageDev;
    orvel::ui::Size m_lineDev;
    bool m_bHorzScrollbarEnabled = false;
    QScrollBar m_barHorz;
    QScrollBar m_barVert;
};
