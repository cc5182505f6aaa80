/*
 * Qt sends the attached widget a tooltip event when the cursor rests on it; Filter intercepts it
 * and passes both cursor positions to Show, which either hides the tip or displays the wrapped
 * text. The setters only store values, so a change appears at the next such event, while
 * Activate(false) also takes down a tip already on screen. Create, Activate(true) and a non-empty
 * text must all come before anything shows.
 */
#include "platform/ui/ToolTip.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {

class ToolTip::Filter : public QObject {
public:
    Filter(ToolTip& owner, QWidget* widget) : m_widget(widget), m_owner(owner) { widget->installEventFilter(this); }
    ~Filter() override
    {
        // The widget may be destroyed first; the QPointer is then null and there is nothing left
        // to detach from.
        if (m_widget)
            m_widget->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget || event->type() != QEvent::ToolTip)
            return false;
        try {
            const auto* help = static_cast<QHelpEvent*>(event);
            m_owner.Show(Point{help->pos().x(), help->pos().y()}, Point{help->globalPos().x(), help->globalPos().y()});
        }
        catch (...) {
            ::orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        }
        // Consumed even after an exception, so the widget's own tooltip handling does not run as
        // well.
        return true;
    }

    QPointer<QWidget> m_widget;

private:
    ToolTip& m_owner;
};

ToolTip::ToolTip() = default;
ToolTip::~ToolTip() = default;

bool ToolTip::Create(QWidget* owner)
{
    if (!owner || m_filter)
        return false;
    m_filter = std::make_unique<Filter>(*this, owner);
    return true;
}

bool ToolTip::IsCreated() const
{
    // m_filter outlives the widget: this turns false once the widget is destroyed, yet Create
    // still refuses another owner.
    return m_filter && m_filter->m_widget;
}

void ToolTip::SetMaxTipWidth(int pixels)
{
    m_nMaxWidth = pixels;
}

void ToolTip::SetToolText(const std::wstring& text)
{
    m_strText = text;
}

void ToolTip::SetToolRect(const Rect& rect)
{
    m_rect = rect;
}

void ToolTip::SetFontHeight(int height)
{
    m_nFontHeight = height;
}

void ToolTip::Activate(bool active)
{
    m_bActive = active;
    if (!active)
        QToolTip::hideText();
}

std::wstring ToolTip::WrappedText() const
{
    const QString text = ToQString(m_strText);
    if (m_nMaxWidth <= 0 || text.isEmpty())
        return m_strText;
    QFont font = QToolTip::font();
    if (m_nFontHeight != 0)
        font.setPixelSize(m_nFontHeight < 0 ? -m_nFontHeight : m_nFontHeight);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QString wrapped;
    for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before textStart and
        // textLength are read.
        line.setLineWidth(m_nMaxWidth);
        if (!wrapped.isEmpty())
            wrapped += QLatin1Char('\n');
        // Trimming drops the space left at a break: "red green" broken after "red " gives the
        // lines "red" and "green".
        wrapped += text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return FromQString(wrapped);
}

void ToolTip::Show(const Point& local, const Point& global)
{
    auto* widget = m_filter ? m_filter->m_widget.data() : nullptr;
    if (!widget || !m_bActive || m_strText.empty() || !m_rect.Contains(local)) {
        QToolTip::hideText();
        return;
    }
    // WrappedText measures with the same height, so its breaks suit the font displayed here. The
    // sign is dropped: -12 and 12 both give 12 pixels.
    if (m_nFontHeight != 0) {
        QFont font = QToolTip::font();
        font.setPixelSize(m_nFontHeight < 0 ? -m_nFontHeight : m_nFontHeight);
        QToolTip::setFont(font);
    }
    // Tools are named after students and computers: their text is never read as markup.
    QToolTip::showText(QPoint(global.x, global.y), LiteralText(ToQString(WrappedText())), widget,
                       QRect(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height()));
}

}  // namespace orvel::ui
