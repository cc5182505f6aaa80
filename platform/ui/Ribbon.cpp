#include "platform/ui/Ribbon.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

constexpr const char* kCommandProperty = "orvelCommandId";

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The small gaps of the ribbon follow its text size, and so the DPI.
int PadOf(const QWidget& widget)
{
    return std::max(2, widget.fontMetrics().height() / 5);
}

// `text` broken at spaces into lines no wider than `maxWidth` (a word wider
// than that stands alone on its line); its own line breaks are kept.
QString WrapText(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    if (maxWidth <= 0)
        return text;
    QStringList lines;
    for (const auto& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const auto& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > maxWidth) {
                lines << line;
                line = word;
            } else {
                line = candidate;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

unsigned CommandOf(const QAction* action)
{
    return action ? action->property(kCommandProperty).toUInt() : 0;
}

}  // namespace

std::map<unsigned, QImage> CutIconStrip(const QImage& strip, const std::vector<unsigned>& ids, int cellSize)
{
    std::map<unsigned, QImage> cells;
    if (strip.isNull() || cellSize <= 0)
        return cells;
    const int side = strip.height();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int left = int(i) * cellSize;
        if (ids[i] == 0 || left + side > strip.width())
            continue;
        cells[ids[i]] = strip.copy(left, 0, side, std::min(side, cellSize));
    }
    return cells;
}

bool LoadPngResource(unsigned id, QImage& image)
{
    std::vector<std::uint8_t> bytes;
    if (FindResource(ExecutableModule(), L"PNG", std::to_wstring(id), bytes) != 0 || bytes.empty())
        return false;
    return DecodeImage(bytes.data(), bytes.size(), image);
}

// ---------------------------------------------------------------- controls

RibbonControl::RibbonControl(Ribbon& ribbon, unsigned id, RibbonControlKind kind, QWidget* parent)
    : QWidget(parent), m_ribbon(ribbon), m_nId(id), m_kind(kind), m_strCaption(LoadResString(id))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(54, 82);
    if (kind != RibbonControlKind::Button) {
        m_pMenu = new QMenu(this);
        QObject::connect(m_pMenu, &QMenu::triggered, this, [this](QAction* action) {
            m_ribbon.ExecuteCommand(CommandOf(action));
        });
    }
}

RibbonControl::~RibbonControl() = default;

void RibbonControl::SetCaption(const std::wstring& caption)
{
    m_strCaption = caption;
    update();
}

void RibbonControl::SetTooltip(const std::wstring& tooltip)
{
    m_strTooltip = tooltip;
    UpdateTooltip();
}

void RibbonControl::SetDescription(const std::wstring& description)
{
    m_strDescription = description;
    UpdateTooltip();
}

void RibbonControl::UpdateTooltip()
{
    if (m_pTipTimer && m_pTipTimer->isActive() && TipText().isEmpty())
        m_pTipTimer->stop();
}

QString RibbonControl::TipText() const
{
    // The tip shows its title and, when it says more, the description under it.
    auto text = ToQString(m_strTooltip);
    if (!m_strDescription.empty() && m_strDescription != m_strTooltip)
        text += (text.isEmpty() ? "" : "\n") + ToQString(m_strDescription);
    const auto& options = m_ribbon.GetTooltipOptions();
    QFont tipFont = font();
    if (options.fontHeight > 0)
        tipFont.setPixelSize(options.fontHeight);
    return WrapText(text, QFontMetrics(tipFont), options.maxWidth);
}

bool RibbonControl::IsTipPending() const
{
    return m_pTipTimer && m_pTipTimer->isActive();
}

void RibbonControl::ShowTip()
{
    const QString text = TipText();
    if (text.isEmpty() || !m_bHot)
        return;
    const auto& options = m_ribbon.GetTooltipOptions();
    QFont tipFont = font();
    if (options.fontHeight > 0)
        tipFont.setPixelSize(options.fontHeight);
    QToolTip::setFont(tipFont);
    QToolTip::showText(QCursor::pos(), text, this, rect());
}

bool RibbonControl::event(QEvent* event)
{
    // The tip comes after the ribbon's own delay, not the toolkit's.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QWidget::event(event);
}

void RibbonControl::SetStyle(RibbonControlStyle style)
{
    m_style = style;
    update();
}

void RibbonControl::SetControlSize(int width, int height)
{
    setFixedSize(std::max(1, width), std::max(1, height));
    m_ribbon.Relayout();
}

void RibbonControl::SetIconSize(int side)
{
    m_nIconSize = std::max(0, side);
    update();
}

void RibbonControl::SetCommandEnabled(bool enabled)
{
    if (m_bEnabled != enabled) {
        m_bEnabled = enabled;
        update();
    }
}

void RibbonControl::SetCommandChecked(bool checked)
{
    if (m_bChecked != checked) {
        m_bChecked = checked;
        update();
    }
}

void RibbonControl::AddPopupItem(unsigned id)
{
    if (!m_pMenu)
        return;
    auto* action = m_pMenu->addAction(ToQString(LoadResString(id)));
    action->setProperty(kCommandProperty, id);
    action->setEnabled(false);
}

void RibbonControl::SetMenu(const std::vector<RibbonMenuItem>& items)
{
    if (!m_pMenu)
        return;
    m_pMenu->clear();
    for (const auto& item : items) {
        auto* action = m_pMenu->addAction(ToQString(item.caption));
        action->setProperty(kCommandProperty, item.id);
        action->setEnabled(false);
    }
}

void RibbonControl::SetPopupIconSize(int side)
{
    m_nPopupIconSize = std::max(0, side);
    if (m_pMenu)
        m_pMenu->setStyleSheet(QStringLiteral("QMenu { icon-size: %1px; }").arg(m_nPopupIconSize));
}

std::vector<unsigned> RibbonControl::GetPopupIds() const
{
    std::vector<unsigned> ids;
    if (m_pMenu) {
        for (const auto* action : m_pMenu->actions())
            ids.push_back(CommandOf(action));
    }
    return ids;
}

int RibbonControl::GetSplitLine() const
{
    return PadOf(*this) + m_nIconSize + PadOf(*this) / 2;
}

void RibbonControl::OpenPopup()
{
    if (!m_pMenu)
        return;
    // The items show their state as of now, and their current icons.
    if (auto* router = m_ribbon.GetRouter())
        router->RunIdleUpdate();
    for (auto* action : m_pMenu->actions()) {
        const auto* icon = m_ribbon.SmallIcon(CommandOf(action));
        action->setIcon(icon ? QIcon(QPixmap::fromImage(*icon)) : QIcon());
    }
    m_pMenu->popup(mapToGlobal(QPoint(0, height())));
}

void RibbonControl::Click(bool lowerPart)
{
    if (!m_bEnabled)
        return;
    if (m_kind == RibbonControlKind::PopupButton || (m_kind == RibbonControlKind::SplitButton && lowerPart))
        OpenPopup();
    else
        m_ribbon.ExecuteCommand(m_nId);
}

void RibbonControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto& colors = m_ribbon.GetColors();
    const int pad = PadOf(*this);
    if (m_bEnabled && (m_bPressed || m_bChecked))
        painter.fillRect(rect(), ToQColor(colors.checked));
    else if (m_bEnabled && m_bHot)
        painter.fillRect(rect(), ToQColor(colors.hot));

    const bool large = m_style == RibbonControlStyle::IconAndCaptionBelow;
    const QImage* icon = large ? m_ribbon.LargeIcon(m_nId) : m_ribbon.SmallIcon(m_nId);
    const int side = m_nIconSize;
    const QRect iconRect = large ? QRect((width() - side) / 2, pad, side, side)
                                 : QRect((width() - side) / 2, (height() - side) / 2, side, side);
    const auto& iconPainter = m_ribbon.m_largeIconPainter;
    if (large && m_bEnabled && iconPainter && side > 0) {
        // The painter draws an enabled control's large icon, or leaves the place empty.
        painter.save();
        iconPainter(painter, m_nId, iconRect.topLeft());
        painter.restore();
    } else if (icon && side > 0) {
        // A disabled command's icon is drawn dimmed.
        painter.setOpacity(m_bEnabled ? 1.0 : 0.35);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, icon->width() != side);
        painter.drawImage(iconRect, *icon);
        painter.setOpacity(1.0);
    }
    if (!large)
        return;
    const QColor text = ToQColor(m_bEnabled ? colors.text : colors.disabledText);
    painter.setPen(text);
    painter.setFont(font());
    const int top = GetSplitLine();
    QRect captionRect(1, top, width() - 2, height() - top - pad);
    if (m_kind == RibbonControlKind::SplitButton) {
        // The popup's arrow right under the caption; a line parts the two halves while hot.
        const int arrow = std::max(3, pad + 1);
        captionRect.setBottom(captionRect.bottom() - arrow - pad);
        const QRect used = painter.boundingRect(captionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                                ToQString(m_strCaption));
        QPainterPath path;
        const int cx = width() / 2, y = used.bottom() + pad;
        path.moveTo(cx - arrow, y);
        path.lineTo(cx + arrow, y);
        path.lineTo(cx, y + arrow);
        path.closeSubpath();
        painter.fillPath(path, text);
        if (m_bEnabled && m_bHot)
            painter.fillRect(0, top - 1, width(), 1, ToQColor(colors.line));
    }
    painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, ToQString(m_strCaption));
}

void RibbonControl::enterEvent(QEnterEvent*)
{
    m_bHot = true;
    update();
    if (!m_pTipTimer) {
        m_pTipTimer = new QTimer(this);
        m_pTipTimer->setSingleShot(true);
        QObject::connect(m_pTipTimer, &QTimer::timeout, this, [this] { ShowTip(); });
    }
    if (!TipText().isEmpty())
        m_pTipTimer->start(std::max(0, m_ribbon.GetTooltipOptions().initialDelay));
}

void RibbonControl::leaveEvent(QEvent*)
{
    m_bHot = false;
    m_bPressed = false;
    if (m_pTipTimer)
        m_pTipTimer->stop();
    update();
}

void RibbonControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bEnabled) {
        m_bPressed = true;
        update();
    }
    event->accept();
}

void RibbonControl::mouseReleaseEvent(QMouseEvent* event)
{
    const bool was = m_bPressed;
    m_bPressed = false;
    update();
    event->accept();
    if (!was || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    Click(event->position().y() >= GetSplitLine());
}

RibbonControl* RibbonGroup::FindControl(unsigned id) const
{
    for (auto* control : m_controls) {
        if (control->GetId() == id)
            return control;
    }
    return nullptr;
}

// ---------------------------------------------------------- system button

RibbonSystemButton::RibbonSystemButton(Ribbon& ribbon, unsigned id, QWidget* parent)
    : QWidget(parent), m_ribbon(ribbon), m_nId(id), m_strCaption(LoadResString(id))
{
    setFocusPolicy(Qt::NoFocus);
}

void RibbonSystemButton::SetCaption(const std::wstring& caption)
{
    m_strCaption = caption;
    m_ribbon.Relayout();
}

void RibbonSystemButton::SetColors(Color text, Color back, Color selected)
{
    m_text = text;
    m_back = back;
    m_selected = selected;
    update();
}

bool RibbonSystemButton::IsSelected() const
{
    const auto* backstage = m_ribbon.GetBackstage();
    return m_bHot || m_bPressed || (backstage && backstage->IsOpen());
}

void RibbonSystemButton::Click()
{
    if (auto* backstage = m_ribbon.GetBackstage())
        backstage->Open();
    update();
}

void RibbonSystemButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(IsSelected() ? m_selected : m_back));
    painter.setPen(ToQColor(m_text));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, ToQString(m_strCaption));
}

void RibbonSystemButton::enterEvent(QEnterEvent*)
{
    m_bHot = true;
    update();
}

void RibbonSystemButton::leaveEvent(QEvent*)
{
    m_bHot = false;
    m_bPressed = false;
    update();
}

void RibbonSystemButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bPressed = true;
    update();
    event->accept();
}

void RibbonSystemButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool was = m_bPressed;
    m_bPressed = false;
    event->accept();
    if (was && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
    update();
}

// ------------------------------------------------------------------ ribbon

Ribbon::Ribbon(QWidget* parent) : Window(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Relayout();
}

Ribbon::~Ribbon() = default;

RibbonSystemButton* Ribbon::AddSystemButton(unsigned id)
{
    if (!m_pSystemButton) {
        m_pSystemButton = new RibbonSystemButton(*this, id, this);
        m_pSystemButton->show();
        Relayout();
    }
    return m_pSystemButton;
}

RibbonTab* Ribbon::AddTab(unsigned id)
{
    m_tabs.push_back(std::make_unique<RibbonTab>(id, LoadResString(id)));
    if (!m_pSelectedTab)
        m_pSelectedTab = m_tabs.back().get();
    Relayout();
    return m_tabs.back().get();
}

RibbonTab* Ribbon::FindTab(unsigned id) const
{
    for (const auto& tab : m_tabs) {
        if (tab->GetId() == id)
            return tab.get();
    }
    return nullptr;
}

void Ribbon::SelectTab(unsigned id)
{
    if (auto* tab = FindTab(id)) {
        m_pSelectedTab = tab;
        Relayout();
    }
}

RibbonGroup* Ribbon::AddGroup(RibbonTab* tab, unsigned id)
{
    if (!tab)
        return nullptr;
    tab->m_groups.push_back(std::make_unique<RibbonGroup>(id, LoadResString(id)));
    Relayout();
    return tab->m_groups.back().get();
}

RibbonControl* Ribbon::AddControl(RibbonGroup* group, unsigned id, RibbonControlKind kind)
{
    if (!group)
        return nullptr;
    auto* control = new RibbonControl(*this, id, kind, this);
    control->setFont(font());
    group->m_controls.push_back(control);
    Relayout();
    return control;
}

RibbonControl* Ribbon::AddRightAlignedControl(unsigned id, RibbonControlKind kind)
{
    auto* control = new RibbonControl(*this, id, kind, this);
    control->setFont(font());
    control->SetStyle(RibbonControlStyle::IconOnly);
    m_rightControls.push_back(control);
    control->show();
    Relayout();
    return control;
}

std::vector<RibbonControl*> Ribbon::GetAllControls() const
{
    std::vector<RibbonControl*> controls;
    for (const auto& tab : m_tabs)
        for (const auto& group : tab->m_groups)
            controls.insert(controls.end(), group->m_controls.begin(), group->m_controls.end());
    controls.insert(controls.end(), m_rightControls.begin(), m_rightControls.end());
    return controls;
}

RibbonGroup* Ribbon::FindGroup(unsigned groupId) const
{
    for (const auto& tab : m_tabs) {
        for (const auto& group : tab->m_groups) {
            if (group->GetId() == groupId)
                return group.get();
        }
    }
    return nullptr;
}

RibbonControl* Ribbon::FindControl(unsigned groupId, unsigned id) const
{
    const auto* group = FindGroup(groupId);
    return group ? group->FindControl(id) : nullptr;
}

RibbonControl* Ribbon::FindRightAlignedControl(unsigned id) const
{
    for (auto* control : m_rightControls) {
        if (control->GetId() == id)
            return control;
    }
    return nullptr;
}

bool Ribbon::DisableControl(unsigned groupId, unsigned id)
{
    auto* control = FindControl(groupId, id);
    if (!control)
        return false;
    control->SetCommandEnabled(false);
    return true;
}

bool Ribbon::SetControlCaption(unsigned groupId, unsigned id, const std::wstring& caption,
                               const std::wstring& tooltipAndDescription)
{
    auto* control = FindControl(groupId, id);
    if (!control)
        return false;
    control->SetCaption(caption);
    control->SetTooltip(tooltipAndDescription);
    control->SetDescription(tooltipAndDescription);
    return true;
}

void Ribbon::SetLargeIcons(std::map<unsigned, QImage> icons)
{
    m_largeIcons = std::move(icons);
    update();
    for (auto* child : GetAllControls())
        child->update();
}

void Ribbon::SetSmallIcons(std::map<unsigned, QImage> icons)
{
    m_smallIcons = std::move(icons);
    for (auto* child : GetAllControls())
        child->update();
}

void Ribbon::RemoveAllIcons()
{
    SetLargeIcons({});
    SetSmallIcons({});
}

const QImage* Ribbon::LargeIcon(unsigned id) const
{
    const auto it = m_largeIcons.find(id);
    return it == m_largeIcons.end() ? nullptr : &it->second;
}

const QImage* Ribbon::SmallIcon(unsigned id) const
{
    const auto it = m_smallIcons.find(id);
    return it == m_smallIcons.end() ? nullptr : &it->second;
}

void Ribbon::SetTextFont(const std::wstring& family, int pixelHeight)
{
    const auto made = MakeFont(family, pixelHeight);
    setFont(made);
    if (m_pSystemButton)
        m_pSystemButton->setFont(made);
    for (auto* control : GetAllControls())
        control->setFont(made);
    Relayout();
}

void Ribbon::SetColors(const RibbonColors& colors)
{
    m_colors = colors;
    update();
    for (auto* child : GetAllControls())
        child->update();
}

void Ribbon::SetLargeIconPainter(RibbonLargeIconPainter painter)
{
    m_largeIconPainter = std::move(painter);
    for (auto* child : GetAllControls())
        child->update();
}

void Ribbon::BindCommands(CommandRouter& router)
{
    m_pRouter = &router;
    std::vector<unsigned> ids;
    const auto collect = [&ids](const RibbonControl* control) {
        ids.push_back(control->GetId());
        for (const auto id : control->GetPopupIds())
            ids.push_back(id);
    };
    for (const auto& tab : m_tabs)
        for (const auto& group : tab->m_groups)
            for (const auto* control : group->m_controls)
                collect(control);
    for (const auto* control : m_rightControls)
        collect(control);
    // The router may outlive the ribbon: a pass after that reaches nothing.
    QPointer<Ribbon> self(this);
    for (const auto id : ids) {
        router.AddCommand(id, [self, id](const CommandState& state) {
            if (self)
                self->ShowState(id, state);
        });
    }
    router.RunIdleUpdate();
}

void Ribbon::ShowState(unsigned id, const CommandState& state)
{
    for (auto* control : GetAllControls()) {
        if (control->GetId() == id) {
            control->SetCommandEnabled(state.enabled);
            control->SetCommandChecked(state.checked);
        }
        if (auto* menu = control->GetPopupMenu()) {
            for (auto* action : menu->actions()) {
                if (CommandOf(action) != id)
                    continue;
                action->setEnabled(state.enabled);
                action->setCheckable(state.checked);
                action->setChecked(state.checked);
            }
        }
    }
}

void Ribbon::SetBackstage(Backstage* backstage)
{
    m_pBackstage = backstage;
    if (!backstage)
        return;
    QPointer<Ribbon> self(this);
    backstage->SetOnOpenChanged([self](bool) {
        if (self && self->m_pSystemButton)
            self->m_pSystemButton->update();
    });
}

bool Ribbon::ExecuteCommand(unsigned id)
{
    if (!m_pRouter || (m_pBackstage && m_pBackstage->IsOpen()))
        return false;
    return m_pRouter->Execute(id);
}

int Ribbon::TabRowHeight() const
{
    int height = fontMetrics().height() + 3 * PadOf(*this);
    for (const auto* control : m_rightControls)
        height = std::max(height, control->height() + 2);
    return height;
}

int Ribbon::GroupCaptionHeight() const
{
    return fontMetrics().height() + PadOf(*this);
}

void Ribbon::Relayout()
{
    const auto& fm = fontMetrics();
    const int pad = PadOf(*this);
    const int row = TabRowHeight();
    int x = 0;
    if (m_pSystemButton) {
        const int w = std::max(fm.horizontalAdvance(ToQString(m_pSystemButton->GetCaption())) + 8 * pad, 6 * pad);
        m_pSystemButton->setGeometry(0, 0, w, row);
        x = w;
    }
    x += pad;
    for (const auto& tab : m_tabs) {
        const int w = fm.horizontalAdvance(ToQString(tab->GetCaption())) + 6 * pad;
        tab->m_rect = {x, 0, x + w, row};
        x += w;
    }
    int right = width() - pad;
    for (auto* control : m_rightControls) {
        right -= control->width();
        control->move(right, (row - control->height()) / 2);
    }

    int tallest = 0;
    for (const auto& tab : m_tabs)
        for (const auto& group : tab->m_groups)
            for (const auto* control : group->m_controls)
                tallest = std::max(tallest, control->height());
    const int top = row + 1;
    const int groupHeight = pad + tallest + GroupCaptionHeight() + pad;
    for (const auto& tab : m_tabs) {
        const bool shown = tab.get() == m_pSelectedTab;
        int gx = pad;
        for (const auto& group : tab->m_groups) {
            int cx = gx + pad;
            for (auto* control : group->m_controls) {
                control->move(cx, top + pad);
                control->setVisible(shown);
                cx += control->width();
            }
            const int captionWidth = fm.horizontalAdvance(ToQString(group->GetCaption())) + 4 * pad;
            const int w = std::max(cx + pad - gx, captionWidth);
            // Controls are centred when the caption is the wider.
            const int slack = (w - (cx + pad - gx)) / 2;
            for (auto* control : group->m_controls)
                control->move(control->x() + slack, control->y());
            group->m_rect = {gx, top, gx + w, top + groupHeight};
            gx += w + 1;  // the separator
        }
    }
    m_nHeight = top + groupHeight + 1;
    setFixedHeight(m_nHeight);
    update();
}

QSize Ribbon::sizeHint() const
{
    return QSize(600, m_nHeight);
}

void Ribbon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(m_colors.back));
    painter.setFont(font());
    const int row = TabRowHeight();
    const QColor line = ToQColor(m_colors.line);
    // The tab row's bottom edge, open under the selected tab.
    painter.fillRect(0, row, width(), 1, line);
    for (const auto& tab : m_tabs) {
        const auto r = ToQRect(tab->m_rect);
        const bool selected = tab.get() == m_pSelectedTab;
        if (selected) {
            painter.fillRect(r.left(), r.top() + 2, 1, r.height() - 2, line);
            painter.fillRect(r.right(), r.top() + 2, 1, r.height() - 2, line);
            painter.fillRect(r.left(), r.top() + 2, r.width(), 1, line);
            painter.fillRect(r.left() + 1, row, r.width() - 2, 1, ToQColor(m_colors.back));
        }
        painter.setPen(ToQColor(selected ? m_colors.selectedTab : m_colors.text));
        painter.drawText(r.adjusted(0, 2, 0, 0), Qt::AlignCenter | Qt::TextSingleLine, ToQString(tab->GetCaption()));
    }
    if (m_pSelectedTab) {
        const int pad = PadOf(*this);
        painter.setPen(ToQColor(m_colors.text));
        for (const auto& group : m_pSelectedTab->m_groups) {
            const auto r = ToQRect(group->m_rect);
            const QRect caption(r.left(), r.bottom() - GroupCaptionHeight() - pad + 1, r.width(), GroupCaptionHeight());
            painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, ToQString(group->GetCaption()));
            painter.fillRect(r.right() + 1, r.top() + pad, 1, r.height() - 2 * pad, line);
        }
    }
    painter.fillRect(0, height() - 1, width(), 1, line);
}

void Ribbon::resizeEvent(QResizeEvent* event)
{
    Window::resizeEvent(event);
    Relayout();
}

void Ribbon::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    for (const auto& tab : m_tabs) {
        if (tab->m_rect.Contains({at.x(), at.y()})) {
            SelectTab(tab->GetId());
            return;
        }
    }
    Window::mousePressEvent(event);
}

// --------------------------------------------------------------- backstage

Backstage::Backstage(QWidget* site) : Window(site), m_pSite(site)
{
    hide();
    if (site)
        site->installEventFilter(this);
}

Backstage::~Backstage()
{
    if (m_pSite)
        m_pSite->removeEventFilter(this);
}

void Backstage::SetPage(QWidget* page)
{
    m_pPage = page;
    if (!page)
        return;
    if (page->parentWidget() != this)
        page->setParent(this);
    page->setGeometry(rect());
    page->show();
}

void Backstage::Open()
{
    FitSite();
    raise();
    show();
    if (m_pPage) {
        m_pPage->setGeometry(rect());
        m_pPage->show();
        m_pPage->setFocus(Qt::OtherFocusReason);
    }
    const bool changed = !m_bOpen;
    m_bOpen = true;
    if (changed && m_onOpenChanged)
        m_onOpenChanged(true);
}

void Backstage::Close()
{
    hide();
    const bool changed = m_bOpen;
    m_bOpen = false;
    if (changed && m_onOpenChanged)
        m_onOpenChanged(false);
}

void Backstage::FitSite()
{
    if (m_pSite)
        setGeometry(m_pSite->rect());
    if (m_pPage)
        m_pPage->setGeometry(rect());
}

bool Backstage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pSite && event->type() == QEvent::Resize)
        FitSite();
    // Whatever the site adds later stays under the open backstage.
    if (watched == m_pSite && event->type() == QEvent::ChildAdded && m_bOpen)
        raise();
    return Window::eventFilter(watched, event);
}

void Backstage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

}  // namespace orvel::ui
