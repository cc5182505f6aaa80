/*
 * Builds a strip item whose tooltip starts out the same as its text.
 */
#include "uikit/controls/CDynamicMenuItem.h"

// The tooltip copies m_strText, which is declared earlier and so already set; the parameter has
// been moved from by then.
CDynamicMenuItem::CDynamicMenuItem(unsigned id, std::wstring text, int drawingType, DynamicMenuItemContext context)
    : m_nID(id), m_strText(std::move(text)), m_nDrawingType(drawingType), m_context(context), m_strTooltip(m_strText)
{
}

CDynamicMenuItem::~CDynamicMenuItem() = default;
