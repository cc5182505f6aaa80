/*
 * Lays out and paints a list of styled runs as one paragraph and turns presses on them into
 * messages. SubclassWindow must come first: until then AddText adds nothing, the range setters
 * change nothing and a paint draws nothing. Each paint joins the runs' text, builds a new layout
 * from their styles and keeps it in m_pTextLayout, where the mouse handlers look up what lies
 * under the pointer. A setter that changes a run's look asks for a repaint, and the new look
 * reaches the layout only with that paint.
 */
#include "uikit/controls/CTextCtrl.h"

#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Rect.h"
#include "platform/ui/Screens.h"
#include "uikit/controls/ControlAttach.h"

using orvel::ui::TextRange;

namespace {

void LogFailure(const char* operation, const char* reason)
{
    orvel::log::Write(orvel::log::Error, std::string("CTextCtrl::") + operation + " - " + reason);
}

// Rounds to the nearest pixel, halves upwards: 10.4 units at 144 DPI are 15.6 pixels and become
// 16.
int ToPixels(qreal dips, float dpi)
{
    return int(std::floor(float(dips) * dpi / 96.0f + 0.5f));
}

}  // namespace

CTextCtrl::CTextCtrl(QWidget* parent) : orvel::ui::Window(parent)
{
    // Qt does not clear the widget before a paint, so DrawBackground has to fill the whole of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the cursor would not
    // change over a clickable run.
    setMouseTracking(true);
}

CTextCtrl::~CTextCtrl() = default;

void CTextCtrl::SubclassWindow()
{
    try {
        m_bHasWindow = true;
        Init();
    }
    ORVEL_CATCH_ALL()
}

// m_fDpi is 0 until this runs, and DrawTextW divides the control's size by a scale made from it,
// so no layout may be built earlier.
bool CTextCtrl::Init()
{
    // The painter maps device-independent pixels onto the monitor's pixels.
    m_fDpi = orvel::ui::GetWindowMonitorDpi(this);
    return true;
}

TextRange CTextCtrl::AddText(const std::wstring& text, const std::wstring& fontFamily, float size, bool hitTest,
                             orvel::ui::Color color, int weight, bool italic, bool underline, bool strikethrough)
{
    try {
        if (!m_bHasWindow)
            return {};
        // Counted in QString units, as the layout works on Qt text, and taken before the run joins
        // the list. "Hello" followed by " you" gives the ranges (0, 5) and (5, 4).
        const TextRange range{std::uint32_t(orvel::ui::ToQString(GetText()).size()),
                              std::uint32_t(orvel::ui::ToQString(text).size())};
        m_runs.push_back(std::make_shared<CTextLayout>(true, range, text, fontFamily, size, hitTest, color, weight,
                                                       italic, underline, strikethrough));
        return range;
    }
    ORVEL_CATCH_ALL(TextRange{})
}

void CTextCtrl::Clear()
{
    // Ranges handed out earlier no longer name these runs: the next run added starts at 0 again.
    m_runs.clear();
}

std::wstring CTextCtrl::GetText() const
{
    std::wstring text;
    for (const auto& run : m_runs)
        text += run->m_strText;
    return text;
}

// A new DPI: the text is laid out and drawn for it at the next paint.
std::intptr_t CTextCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::ui::kWmDpiChanged)
        return orvel::ui::Window::OnMessage(message, wParam, lParam);
    // A DPI that arrives before the control is attached is dropped, as Init reads the monitor's
    // own.
    if (m_bHasWindow) {
        m_fDpi = orvel::ui::DpiFromWParam(wParam);
        m_pTextLayout.reset();  // hit tests wait for a layout at the new size
        RedrawControl();
    }
    return 0;
}

void CTextCtrl::RedrawControl()
{
    if (m_bHasWindow && isVisible())
        update();
}

void CTextCtrl::SetBackColor(orvel::ui::Color color)
{
    m_clrBack = color;
    RedrawControl();
}

void CTextCtrl::SetFontSize(float size)
{
    m_fFontSize = size;
    RedrawControl();
}

void CTextCtrl::SetWordWrapping(orvel::ui::WordWrapping wrapping)
{
    m_wordWrapping = wrapping;
    RedrawControl();
}

void CTextCtrl::SetTrimming(const orvel::ui::Trimming& trimming)
{
    m_trimming = trimming;
    RedrawControl();
}

// The range must match in both start and length; a part of a run finds nothing. If several runs
// share a range, as two empty texts added one after the other do, the last one is returned.
bool CTextCtrl::FindTextLayout(const TextRange& range, std::shared_ptr<CTextLayout>& run) const
{
    bool found = false;
    for (const auto& candidate : m_runs) {
        if (candidate->m_range == range) {
            run = candidate;
            found = true;
        }
    }
    return found;
}

// Null has two causes: the control is not attached, which is logged, or no run has that range,
// which is not. The setters do nothing in either case.
std::shared_ptr<CTextLayout> CTextCtrl::RunForSetter(const char* operation, const TextRange& range) const
{
    if (!m_bHasWindow) {
        LogFailure(operation, "invalid window");
        return nullptr;
    }
    std::shared_ptr<CTextLayout> run;
    FindTextLayout(range, run);
    return run;
}

void CTextCtrl::SetTextRangeFontFamilyName(const TextRange& range, const std::wstring& family)
{
    auto run = RunForSetter("SetTextRangeFontFamilyName", range);
    // Family names are compared without regard to case, so "segoe ui" in place of "Segoe UI"
    // causes no repaint.
    if (!run || orvel::ui::ToQString(run->m_strFontFamilyName)
                        .compare(orvel::ui::ToQString(family), Qt::CaseInsensitive) == 0)
        return;
    run->m_strFontFamilyName = family;
    RedrawControl();
}

void CTextCtrl::SetTextRangeFontSize(const TextRange& range, float size)
{
    auto run = RunForSetter("SetTextRangeFontSize", range);
    if (!run || run->m_fFontSize == size)
        return;
    run->m_fFontSize = size;
    RedrawControl();
}

void CTextCtrl::SetTextRangeHitTestEnabled(const TextRange& range, bool enabled)
{
    auto run = RunForSetter("SetTextRangeHitTestEnabled", range);
    if (!run || run->m_bHitTestEnabled == enabled)
        return;
    run->m_bHitTestEnabled = enabled;
    RedrawControl();
}

void CTextCtrl::SetTextRangeMessageID(const TextRange& range, OrvelAppMessages message)
{
    // Needs no repaint: the id is not drawn, and mousePressEvent reads it from the run at each
    // press.
    if (auto run = RunForSetter("SetTextRangeMessageID", range))
        run->m_nMessageID = message;
}

void CTextCtrl::SetTextRangeColor(const TextRange& range, orvel::ui::Color color)
{
    auto run = RunForSetter("SetTextRangeColor", range);
    // A run without its own colour holds kInvalidColor here, so taking the colour away a second
    // time changes nothing.
    if (!run || run->m_clrText == color)
        return;
    run->SetBrush(true, color);
    RedrawControl();
}

void CTextCtrl::SetTextRangeWeight(const TextRange& range, int weight)
{
    auto run = RunForSetter("SetTextRangeWeight", range);
    if (!run || run->m_nWeight == weight)
        return;
    run->m_nWeight = weight;
    RedrawControl();
}

void CTextCtrl::SetTextRangeItalic(const TextRange& range, bool italic)
{
    auto run = RunForSetter("SetTextRangeItalic", range);
    if (!run || run->m_bItalic == italic)
        return;
    run->m_bItalic = italic;
    RedrawControl();
}

void CTextCtrl::SetTextRangeUnderline(const TextRange& range, bool underline)
{
    auto run = RunForSetter("SetTextRangeUnderline", range);
    if (!run || run->m_bUnderline == underline)
        return;
    run->m_bUnderline = underline;
    RedrawControl();
}

void CTextCtrl::SetTextRangeStrikethrough(const TextRange& range, bool strikethrough)
{
    auto run = RunForSetter("SetTextRangeStrikethrough", range);
    if (!run || run->m_bStrikethrough == strikethrough)
        return;
    run->m_bStrikethrough = strikethrough;
    RedrawControl();
}

// Returns 1 after drawing, and 0 without a painter or before the control is attached. The
// background goes first because it covers the whole control.
std::intptr_t CTextCtrl::OnAfxDraw2D(QPainter* target)
{
    try {
        if (!target || !m_bHasWindow)
            return 0;
        DrawBackground(target);
        DrawTextW(target);
        return 1;
    }
    ORVEL_CATCH_ALL(0)
}

void CTextCtrl::DrawBackground(QPainter* target)
{
    target->fillRect(rect(), orvel::ui::ToQColor(m_clrBack));
}

void CTextCtrl::DrawTextW(QPainter* target)
{
    auto format = orvel::ui::TextFormat::Create(m_strFontFamilyName, m_fFontSize);
    if (!format) {
        // Logged once for a row of failed paints; the next paint that gets a format arms the
        // message again.
        if (!m_bFormatLogged)
            LogFailure("DrawTextW", "invalid pTextFormat");
        m_bFormatLogged = true;
        // With no text on screen, a kept layout would still answer hit tests for the text drawn
        // before.
        m_pTextLayout.reset();
        return;
    }
    m_bFormatLogged = false;
    format->SetWordWrapping(m_wordWrapping);
    format->SetTrimming({m_trimming.granularity, m_trimming.delimiter, m_trimming.delimiterCount});

    // Layout works in units of 1/96 inch. At 144 DPI the scale is 1.5, so a control 300 pixels
    // wide gives a box 200 units wide, and the painter scales the result back up to 300 pixels.
    const float scale = m_fDpi / 96.0f;
    const QSizeF box(width() / scale, height() / scale);
    std::vector<orvel::ui::TextRunStyle> styles;
    for (const auto& run : m_runs) {
        orvel::ui::TextRunStyle style;
        style.range = run->m_range;
        style.family = run->m_strFontFamilyName;
        style.size = run->m_fFontSize;
        style.weight = run->m_nWeight;
        style.italic = run->m_bItalic;
        style.underline = run->m_bUnderline;
        style.strikethrough = run->m_bStrikethrough;
        // Without a colour in its style the run is drawn in m_clrText of the control, which Draw
        // gets below.
        if (run->HasBrush())
            style.color = orvel::ui::ToQColor(run->m_clrText);
        styles.push_back(style);
    }
    m_pTextLayout = std::make_unique<orvel::ui::RichTextLayout>(GetText(), *format, box, styles);

    target->save();
    target->scale(scale, scale);
    m_pTextLayout->Draw(*target, QPointF(0, 0), orvel::ui::ToQColor(m_clrText));
    target->restore();
}

// The geometry is that of the last paint; the runs' flags and ranges are the current ones.
bool CTextCtrl::HitTest(const orvel::ui::Point& point, std::shared_ptr<CTextLayout>& run)
{
    if (!m_pTextLayout)
        return false;
    // Runs are tried in the order they were added and the first one hit wins; runs not open to hit
    // tests are passed over.
    for (const auto& candidate : m_runs) {
        if (!candidate->m_bHitTestEnabled)
            continue;
        // A run that wraps covers several boxes, one or more for each line, so each box is tested
        // by itself.
        for (const auto& metrics : m_pTextLayout->HitTestTextRange(candidate->m_range)) {
            const int left = ToPixels(metrics.left(), m_fDpi);
            const int top = ToPixels(metrics.top(), m_fDpi);
            // The mouse position is in pixels, so the box is converted too. Corner and size are
            // rounded separately: at 144 DPI a left of 10.4 and a width of 20.3 become 16 and 30,
            // so the right edge is 46.
            const orvel::ui::Rect box{left, top, left + ToPixels(metrics.width(), m_fDpi),
                                      top + ToPixels(metrics.height(), m_fDpi)};
            if (box.Contains(point)) {
                run = candidate;
                return true;
            }
        }
    }
    return false;
}

void CTextCtrl::showEvent(QShowEvent* event)
{
    // Attaching comes before the base class handles the event, so the DPI is known by the first
    // paint.
    orvel::controls::EnsureAttachedWhenShown(m_bHasWindow, [this] { SubclassWindow(); });
    orvel::ui::Window::showEvent(event);
}

void CTextCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnAfxDraw2D(&painter);
}

void CTextCtrl::mousePressEvent(QMouseEvent* event)
{
    try {
        if (event->button() != Qt::LeftButton)
            return;
        setCursor(Qt::ArrowCursor);
        const auto p = event->position().toPoint();
        // This pointer shares ownership of the run, so the raw address in lParam stays valid
        // during the call even if the parent's handler calls Clear().
        std::shared_ptr<CTextLayout> run;
        if (HitTest({p.x(), p.y()}, run))
            orvel::ui::SendToParent(this, run->m_nMessageID, std::uintptr_t(orvel::ui::GetControlId(this)),
                                    std::intptr_t(run.get()));
    }
    ORVEL_CATCH_ALL()
}

void CTextCtrl::mouseMoveEvent(QMouseEvent* event)
{
    try {
        const auto p = event->position().toPoint();
        std::shared_ptr<CTextLayout> run;
        setCursor(HitTest({p.x(), p.y()}, run) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    ORVEL_CATCH_ALL()
}
