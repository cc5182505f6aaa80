/*
 * Paints one student's decoded picture over the whole widget, with the student's name as its
 * caption. paintEvent works from the bottom up: background colour, then the picture from
 * DrawBackground, then the text from DrawTileName. Without a tile only the background colour
 * appears.
 */
#include "uikit/tiles/CStudentThumbnailCtrl.h"

#include <cmath>

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTilesDrawingHelper.h"

CStudentThumbnailCtrl::CStudentThumbnailCtrl(QWidget* parent)
    : QWidget(parent), m_clrText(orvel::ui::ColorFromRef(0xE6E6E6)), m_clrBack(orvel::ui::ColorFromRef(0xF7F7F7))
{
    orvel::ui::SetControlId(this, kControlId);
    // A picture that takes no clicks: the pointer and window-from-point reach the popup.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not erase the widget first with this attribute, which is why paintEvent has to begin
    // by filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CStudentThumbnailCtrl::~CStudentThumbnailCtrl() = default;

int CStudentThumbnailCtrl::CaptionMargin() const
{
    return orvel::ui::Scale(m_nTextMargin, m_fDpi);
}

float CStudentThumbnailCtrl::CaptionFontSize() const
{
    // One and a half times the base size, scaled from 96 DPI and rounded to a whole pixel: 13
    // gives 19.5, so 20 at 96 DPI and 39 at 192.
    return std::floor(m_fFontSize * 1.5f * m_fDpi / 96.0f + 0.5f);
}

void CStudentThumbnailCtrl::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.fillRect(rect(), orvel::ui::ToQColor(m_clrBack));
        DrawBackground(&painter);
        DrawTileName(&painter);
    }
    ORVEL_CATCH_ALL()
}

void CStudentThumbnailCtrl::DrawBackground(QPainter* target)
{
    if (!m_spTile)
        return;
    const auto student = std::dynamic_pointer_cast<CStudentTile>(m_spTile);
    // A tile can hold bytes without a decoded picture; the name is then painted on the bare
    // background.
    if (!student || student->GetPicture().isNull()) {
        orvel::log::Write(orvel::log::Trace, "CStudentThumbnailCtrl::DrawBackground - could not get tile image");
        return;
    }
    // The tile's picture, decoded when it arrived, scaled once to the popup.
    CTilesDrawingHelper::DrawThumbnail(orvel::ui::Rect{0, 0, width(), height()}, target,
                                       m_scaled.At(student->GetPicture(), size()));
}

void CStudentThumbnailCtrl::DrawTileName(QPainter* target)
{
    if (!m_spTile)
        return;
    const TrimmedTextFormat format{CaptionMargin(), CaptionFontSize(), m_strFontFamily, m_clrText};
    CTilesDrawingHelper::DrawTrimmedText(target, m_spTile->GetName(), format, orvel::ui::Rect{0, 0, width(), height()});
}
