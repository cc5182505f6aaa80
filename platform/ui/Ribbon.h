// The frame's ribbon and its backstage, drawn with widgets.
//
// The ribbon has a row of tabs with a system button at its left and popup
// buttons at its right, and under it the groups of the selected tab, each a
// row of controls with a caption underneath. Controls are buttons, split
// buttons (the upper part runs the command, the lower part opens a popup of
// items) and popup buttons (a menu). Each control has an id, a caption, a
// tooltip and a description, a size and a style (a large icon with the
// caption below, or the small icon alone). Icons are cut from image strips of
// square cells, one command per cell.
//
// A click runs its command through the frame's command router, and whether
// a control is enabled and checked is set by the router's idle pass: once
// bound to a router, the ribbon tells it every id it shows. Code may still
// disable a control until the next pass.
//
// The system button opens the backstage: an overlay over the whole client
// area of the frame, ribbon included, that hosts one page. While it is open
// no ribbon command runs. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Rect.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/Window.h"

class QMenu;
class QPainter;
class QTimer;

namespace orvel::ui {

class Backstage;
class Ribbon;

// Cuts the cells of a strip: the i-th id gets the square cell of the strip's
// height at x = i * cellSize; id 0 and cells beyond the strip get none.
ORVEL_EXPORT std::map<unsigned, QImage> CutIconStrip(const QImage& strip, const std::vector<unsigned>& ids,
                                                     int cellSize);
// A PNG of the program's own resources ("PNG/<id>"), decoded; false when
// missing or no picture.
ORVEL_EXPORT bool LoadPngResource(unsigned id, QImage& image);

enum class RibbonControlKind { Button, SplitButton, PopupButton };
enum class RibbonControlStyle { IconAndCaptionBelow, IconOnly };

struct RibbonMenuItem {
    unsigned id = 0;
    std::wstring caption;
};

// How the controls' tips show: after the cursor rested `initialDelay`
// milliseconds on a control, broken into lines no wider than `maxWidth`
// pixels (0: no limit), in the ribbon's font family `fontHeight` pixels high
// (0: the ribbon's own font).
struct RibbonTooltipOptions {
    int initialDelay = 700;
    int maxWidth = 0;
    int fontHeight = 0;
};

// Draws the large icon of an enabled control in its place instead of the
// ribbon; false leaves the place empty.
using RibbonLargeIconPainter = std::function<bool(QPainter& painter, unsigned id, const QPoint& topLeft)>;

struct RibbonColors {
    Color back = Rgb(0xFF, 0xFF, 0xFF);
    Color text = Rgb(0x44, 0x44, 0x44);
    Color disabledText = Rgb(0xA0, 0xA0, 0xA0);
    Color line = Rgb(0xD4, 0xD4, 0xD4);      // group separators, the ribbon's bottom edge
    Color hot = Rgb(0xE5, 0xE5, 0xE5);       // a control under the cursor
    Color checked = Rgb(0xCD, 0xCD, 0xCD);   // a checked or pressed control
    Color selectedTab = Rgb(0x3F, 0xA9, 0x84);
};

class ORVEL_EXPORT RibbonControl : public QWidget {
public:
    RibbonControl(Ribbon& ribbon, unsigned id, RibbonControlKind kind, QWidget* parent);
    ~RibbonControl() override;

    unsigned GetId() const { return m_nId; }
    RibbonControlKind GetKind() const { return m_kind; }

    // The caption starts as the string of the control's id.
    void SetCaption(const std::wstring& caption);
    const std::wstring& GetCaption() const { return m_strCaption; }
    void SetTooltip(const std::wstring& tooltip);
    const std::wstring& GetTooltip() const { return m_strTooltip; }
    void SetDescription(const std::wstring& description);
    const std::wstring& GetDescription() const { return m_strDescription; }
    void SetStyle(RibbonControlStyle style);
    RibbonControlStyle GetStyle() const { return m_style; }
    // Width and height in pixels, and the side of the icon drawn.
    void SetControlSize(int width, int height);
    void SetIconSize(int side);
    int GetIconSize() const { return m_nIconSize; }

    // Set by the router's idle pass (and by code until the next pass).
    void SetCommandEnabled(bool enabled);
    bool IsCommandEnabled() const { return m_bEnabled; }
    void SetCommandChecked(bool checked);
    bool IsCommandChecked() const { return m_bChecked; }

    // Split buttons: the items of the popup, each with the caption of its id
    // and its small icon. Popup buttons: the menu.
    void AddPopupItem(unsigned id);
    void SetMenu(const std::vector<RibbonMenuItem>& items);
    std::vector<unsigned> GetPopupIds() const;
    QMenu* GetPopupMenu() const { return m_pMenu; }
    // The side of the small icons the popup's items show.
    void SetPopupIconSize(int side);
    int GetPopupIconSize() const { return m_nPopupIconSize; }
    // Where the lower part of a split button (its popup) begins.
    int GetSplitLine() const;

    // Clicks as a user makes them; the popup is opened and not waited for.
    void Click(bool lowerPart = false);

    // The tip as it shows (title, then the description when it says more),
    // broken into lines by the ribbon's tip options.
    QString TipText() const;
    // Whether the tip is waiting for its delay to pass.
    bool IsTipPending() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void UpdateTooltip();
    void OpenPopup();
    void ShowTip();

    Ribbon& m_ribbon;
    unsigned m_nId;
    RibbonControlKind m_kind;
    RibbonControlStyle m_style = RibbonControlStyle::IconAndCaptionBelow;
    std::wstring m_strCaption, m_strTooltip, m_strDescription;
    int m_nIconSize = 32;
    int m_nPopupIconSize = 16;
    bool m_bEnabled = false;
    bool m_bChecked = false;
    bool m_bHot = false;
    bool m_bPressed = false;
    QMenu* m_pMenu = nullptr;
    QTimer* m_pTipTimer = nullptr;
};

class ORVEL_EXPORT RibbonGroup {
public:
    RibbonGroup(unsigned id, std::wstring caption) : m_nId(id), m_strCaption(std::move(caption)) {}
    unsigned GetId() const { return m_nId; }
    const std::wstring& GetCaption() const { return m_strCaption; }
    void SetCaption(const std::wstring& caption) { m_strCaption = caption; }
    const std::vector<RibbonControl*>& GetControls() const { return m_controls; }
    RibbonControl* FindControl(unsigned id) const;
    // Where the group stands in the ribbon, as last laid out.
    const Rect& GetRect() const { return m_rect; }

private:
    friend class Ribbon;
    unsigned m_nId;
    std::wstring m_strCaption;
    std::vector<RibbonControl*> m_controls;  // owned by the ribbon's widget tree
    Rect m_rect;
};

class ORVEL_EXPORT RibbonTab {
public:
    RibbonTab(unsigned id, std::wstring caption) : m_nId(id), m_strCaption(std::move(caption)) {}
    unsigned GetId() const { return m_nId; }
    const std::wstring& GetCaption() const { return m_strCaption; }
    void SetCaption(const std::wstring& caption) { m_strCaption = caption; }
    const std::vector<std::unique_ptr<RibbonGroup>>& GetGroups() const { return m_groups; }

private:
    friend class Ribbon;
    unsigned m_nId;
    std::wstring m_strCaption;
    std::vector<std::unique_ptr<RibbonGroup>> m_groups;
    Rect m_rect;
};

// The system button: its caption only, on its back colour, or on the
// selected one while it is under the cursor, pressed or its backstage open.
class ORVEL_EXPORT RibbonSystemButton : public QWidget {
public:
    RibbonSystemButton(Ribbon& ribbon, unsigned id, QWidget* parent);
    unsigned GetId() const { return m_nId; }
    void SetCaption(const std::wstring& caption);
    const std::wstring& GetCaption() const { return m_strCaption; }
    void SetColors(Color text, Color back, Color selected);
    bool IsSelected() const;
    // Opens the ribbon's backstage, as a click does.
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ribbon& m_ribbon;
    unsigned m_nId;
    std::wstring m_strCaption;
    Color m_text = Rgb(0xFF, 0xFF, 0xFF);
    Color m_back = Rgb(0, 0, 0xFF);
    Color m_selected = Rgb(0, 0, 0xFF);
    bool m_bHot = false;
    bool m_bPressed = false;
};

class ORVEL_EXPORT Ribbon : public Window {
public:
    explicit Ribbon(QWidget* parent = nullptr);
    ~Ribbon() override;

    // The system button, made on the first call.
    RibbonSystemButton* AddSystemButton(unsigned id);
    RibbonSystemButton* GetSystemButton() const { return m_pSystemButton; }

    // Tabs and groups are captioned with the strings of their ids.
    RibbonTab* AddTab(unsigned id);
    RibbonTab* FindTab(unsigned id) const;
    void SelectTab(unsigned id);
    RibbonGroup* AddGroup(RibbonTab* tab, unsigned id);
    RibbonControl* AddControl(RibbonGroup* group, unsigned id, RibbonControlKind kind);
    // A control in the tab row, at its right end.
    RibbonControl* AddRightAlignedControl(unsigned id, RibbonControlKind kind);

    // Look-ups in every tab, and in the tab row.
    RibbonGroup* FindGroup(unsigned groupId) const;
    RibbonControl* FindControl(unsigned groupId, unsigned id) const;
    RibbonControl* FindRightAlignedControl(unsigned id) const;
    // The controls of every group, then those of the tab row.
    std::vector<RibbonControl*> GetAllControls() const;
    // Disable and recaption by group and id; false when either is missing.
    bool DisableControl(unsigned groupId, unsigned id);
    bool SetControlCaption(unsigned groupId, unsigned id, const std::wstring& caption,
                           const std::wstring& tooltipAndDescription);

    // Icons by command id; a later set replaces the earlier one.
    void SetLargeIcons(std::map<unsigned, QImage> icons);
    void SetSmallIcons(std::map<unsigned, QImage> icons);
    void RemoveAllIcons();
    const QImage* LargeIcon(unsigned id) const;
    const QImage* SmallIcon(unsigned id) const;

    // The text of tabs, group captions and controls: a family the system
    // names, a character height in pixels.
    void SetTextFont(const std::wstring& family, int pixelHeight);
    void SetColors(const RibbonColors& colors);
    const RibbonColors& GetColors() const { return m_colors; }
    void SetTooltipOptions(const RibbonTooltipOptions& options) { m_tipOptions = options; }
    const RibbonTooltipOptions& GetTooltipOptions() const { return m_tipOptions; }
    // Large icons of enabled controls go through the painter when one is set;
    // a disabled control's large icon is still drawn dimmed by the ribbon.
    void SetLargeIconPainter(RibbonLargeIconPainter painter);

    // Every id the ribbon shows is told to the router, whose idle pass then
    // sets the controls (and popup items) of that id; clicks run through it.
    void BindCommands(CommandRouter& router);
    CommandRouter* GetRouter() const { return m_pRouter; }
    // Runs a command as a click does: false while the backstage is open,
    // without a router, or when no target handled it.
    bool ExecuteCommand(unsigned id);

    // The backstage the system button opens; the button shows it open.
    void SetBackstage(Backstage* backstage);
    Backstage* GetBackstage() const { return m_pBackstage; }

    // Lays out tabs, groups and controls again (after sizes or captions changed).
    void Relayout();
    int TabRowHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend class RibbonControl;
    int GroupCaptionHeight() const;
    void ShowState(unsigned id, const CommandState& state);

    RibbonSystemButton* m_pSystemButton = nullptr;
    std::vector<std::unique_ptr<RibbonTab>> m_tabs;
    RibbonTab* m_pSelectedTab = nullptr;
    std::vector<RibbonControl*> m_rightControls;
    std::map<unsigned, QImage> m_largeIcons, m_smallIcons;
    RibbonColors m_colors;
    RibbonTooltipOptions m_tipOptions;
    RibbonLargeIconPainter m_largeIconPainter;
    CommandRouter* m_pRouter = nullptr;
    Backstage* m_pBackstage = nullptr;
    int m_nHeight = 0;
};

// An overlay over the whole client area of `site` (the frame's), above
// everything in it, that hosts one page filling it. Opened and closed by code.
class ORVEL_EXPORT Backstage : public Window {
public:
    explicit Backstage(QWidget* site);
    ~Backstage() override;

    // The page becomes a child of the backstage.
    void SetPage(QWidget* page);
    QWidget* GetPage() const { return m_pPage; }
    void Open();
    void Close();
    bool IsOpen() const { return m_bOpen; }
    // Told after every opening and closing.
    void SetOnOpenChanged(std::function<void(bool open)> listener) { m_onOpenChanged = std::move(listener); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FitSite();

    QWidget* m_pSite;
    QWidget* m_pPage = nullptr;
    bool m_bOpen = false;
    std::function<void(bool)> m_onOpenChanged;
};

}  // namespace orvel::ui
