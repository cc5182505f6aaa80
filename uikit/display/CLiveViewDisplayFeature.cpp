#include "uikit/display/CLiveViewDisplayFeature.h"

#include <optional>
#include <string>
#include <vector>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"
#include "platform/ui/GuiWork.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "platform/ui/TopLevelWindows.h"
#include "platform/ui/Window.h"
#include "uikit/display/CDisplayFeatureWnd.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"
#include "uikit/display/DisplayMessages.h"
#include "uikit/display/LiveViewRecord.h"

namespace {

std::shared_ptr<CLiveViewDisplayFeatureWnd> MakeLiveViewWindow()
{
    return std::shared_ptr<CLiveViewDisplayFeatureWnd>(new CLiveViewDisplayFeatureWnd,
                                                       [](CLiveViewDisplayFeatureWnd* w) { DeleteWindowLater(w); });
}

// A frame's picture, no larger than the area the frame declares and whole;
// none for a frame without a usable width (it shows the placeholder) or
// bytes the decoder refuses (logged). A picture larger than `bound` (what
// the window is shown on), or one whose decoding would hold more than a
// picture of `bound`, is decoded scaled down to fit when it can be; one that
// cannot be refuses the frame (nullopt, `refusal` saying why), and the
// window keeps what it shows. So does one whose decoding would cost more
// than any encoder's picture (too many scans), stopped there.
std::optional<QImage> DecodeFramePicture(const LiveViewImageInfo& record, orvel::ui::Size bound, std::string& refusal,
                                         std::string& damage)
{
    QImage picture;
    if (unsigned(record.m_nWidth) <= 1 || !record.HasPicture())
        return picture;
    const std::uint8_t* bytes = record.PictureData();
    const std::uint32_t size = record.PictureSize();
    const orvel::ui::Size declared{record.m_nWidth, record.m_nHeight};
    orvel::ui::Size sides, fitted;
    if (orvel::ui::ReadImageSize(bytes, size, sides, orvel::ui::StudentPictureLimits(declared)) &&
        !orvel::ui::FittedSides(bytes, size, sides, bound, fitted, &refusal))
        return std::nullopt;
    if (!orvel::CImageFromMemoryBuffer(bytes, size, picture, declared, bound, &refusal, &damage) && !refusal.empty())
        return std::nullopt;
    return picture;
}

// The virtual screen's sides: no window shows more. With no screen known,
// those of a common one.
orvel::ui::Size ScreenSides()
{
    const orvel::ui::Rect screen = orvel::ui::GetVirtualScreenRect();
    if (screen.IsEmpty())
        return CLiveViewDisplayFeature::kUnknownScreenSides;
    return orvel::ui::Size{screen.Width(), screen.Height()};
}

}  // namespace

CLiveViewDisplayFeature::CLiveViewDisplayFeature(unsigned iconId)
    : CDisplayFeature(false, kWndClassName, kClassStyle, iconId),
      m_spPictureSlots(orvel::display::DecodedFrameSlots::Create([](const std::wstring& studentId,
                                                                     std::uint64_t replaced) {
          orvel::log::Write(orvel::log::Warning,
                            "CLiveViewDisplayFeature::OnLiveViewFrameReceived - pictures of student " +
                                orvel::log::Escaped(orvel::ui::ToQString(studentId).toStdString()) +
                                " replaced by newer ones before they were shown: " + std::to_string(replaced));
      }))
{
}

CLiveViewDisplayFeature::~CLiveViewDisplayFeature()
{
    std::map<std::wstring, std::shared_ptr<CLiveViewDisplayFeatureWnd>> windows;
    {
        std::lock_guard lock(m_cs);
        windows.swap(m_mapWindows);
    }
    // Destroyed on the GUI thread once control is back there (any thread may
    // release the last reference).
    for (auto& [id, window] : windows) {
        if (window)
            window->SetOpen(false);
    }
    windows.clear();
}

bool CLiveViewDisplayFeature::CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title)
{
    try {
        if (orvel::ui::IsGuiThread())
            return CreateFeatureWindowOnGuiThread(studentId, title);
        bool result = false;
        if (!orvel::ui::RunWindowWorkAndWait([&] { result = CreateFeatureWindowOnGuiThread(studentId, title); }))
            orvel::log::Write(3, "CLiveViewDisplayFeature::CreateFeatureWindow - failed to create window");
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CLiveViewDisplayFeature::CreateFeatureWindowOnGuiThread(const std::wstring& studentId, const std::wstring& title)
{
    if (FindFeatureWindow(studentId))
        return true;
    auto window = MakeLiveViewWindow();
    // The title is a name the student chose: shown as written, "[*]" included.
    window->setWindowTitle(orvel::ui::ToWindowTitle(title));
    window->SetOwner(weak_from_this());
    window->SetStudentId(studentId);
    window->SetStudentName(title);
    window->SetPictureBound(ScreenSides());
    window->SetFrameTimeout(m_nFrameTimeoutMs);
    window->show();
    if (!orvel::ui::HasNativeWindow(window.get())) {
        orvel::log::Write(3, "CLiveViewDisplayFeature::CreateFeatureWindow - failed to create window");
        return false;
    }
    // Marks the window for CloseFeatureWindow, which may run on any thread.
    orvel::ui::AddTopLevelWindow(window.get(), window->GetWindowId(), GetWndClassName());
    orvel::ui::SetWindowProp(window->GetWindowId(), studentId);
    window->update();
    std::lock_guard lock(m_cs);
    m_mapWindows[studentId] = std::move(window);
    return true;
}

std::shared_ptr<CLiveViewDisplayFeatureWnd> CLiveViewDisplayFeature::FindFeatureWindow(const std::wstring& studentId)
{
    std::lock_guard lock(m_cs);
    auto it = m_mapWindows.find(studentId);
    if (it == m_mapWindows.end() || !it->second || !it->second->IsOpen())
        return {};
    return it->second;
}

void CLiveViewDisplayFeature::RestoreAllFeatureWindows()
{
    std::vector<std::shared_ptr<CLiveViewDisplayFeatureWnd>> windows;
    {
        std::lock_guard lock(m_cs);
        for (const auto& [id, window] : m_mapWindows)
            windows.push_back(window);
    }
    auto restore = [windows = std::move(windows)] {
        for (const auto& window : windows) {
            if (window && window->IsOpen() && window->isMinimized())
                window->showNormal();
        }
    };
    if (orvel::ui::IsGuiThread())
        restore();
    else
        orvel::ui::RequestWindowWork(std::move(restore));
}

void CLiveViewDisplayFeature::CloseFeatureWindow(const std::wstring& studentId)
{
    try {
        if (const auto id = orvel::ui::FindTopLevelWindow(kWndClassName, studentId))
            orvel::ui::PostSystemClose(id);
    }
    ORVEL_CATCH_ALL()
}

unsigned CLiveViewDisplayFeature::GetFeatureWindowsCount()
{
    std::lock_guard lock(m_cs);
    return unsigned(m_mapWindows.size());
}

void CLiveViewDisplayFeature::EraseFeatureWindow(const std::wstring& studentId)
{
    std::shared_ptr<CLiveViewDisplayFeatureWnd> erased;
    bool last = false;
    {
        std::lock_guard lock(m_cs);
        auto it = m_mapWindows.find(studentId);
        if (it == m_mapWindows.end())
            return;
        erased = std::move(it->second);
        m_mapWindows.erase(it);
        if (const auto computer = m_refusalComputers.find(studentId); computer != m_refusalComputers.end()) {
            m_refusals.erase(computer->second);
            m_refusalComputers.erase(computer);
        }
        last = m_mapWindows.empty();
    }
    // Records still on their way to it are freed with their messages, and a
    // new window for the same student is the one found from now on.
    if (erased) {
        erased->SetOpen(false);
        orvel::ui::RemoveTopLevelWindow(erased->GetWindowId());
    }
    if (last) {
        if (auto* main = dynamic_cast<orvel::ui::MessageTarget*>(orvel::ui::GetMainWindow()))
            orvel::ui::Post(main->GetWindowId(), orvel::display::kMsgLiveViewClosed, 0);
    }
}

void CLiveViewDisplayFeature::OnLiveViewFrameReceived(UINT, WPARAM, LPARAM lParam)
{
    std::unique_ptr<LiveViewImageInfo> record(reinterpret_cast<LiveViewImageInfo*>(lParam));
    if (!record) {
        orvel::log::Write(3, "CLiveViewDisplayFeature::OnLiveViewFrameReceived - invalid spImageInfo");
        return;
    }
    // A record that stands for its student's newest frame is worth that
    // frame (none when it went meanwhile).
    record = TakeNewestFrame(std::move(record));
    if (!record)
        return;
    orvel::ui::WindowId target = 0;
    orvel::ui::Size bound;
    std::wstring name;
    {
        std::lock_guard lock(m_cs);
        const auto window = FindFeatureWindow(record->m_strStudentId);
        if (!window)
            return;  // nobody shows this student: the record goes here
        target = window->GetWindowId();
        bound = window->GetPictureBound();
        name = window->GetStudentName();
    }
    // Decoded here, once, and outside the section that a closing window
    // takes: the window only draws the picture. The window takes the record
    // on its own thread; a window gone meanwhile refuses the post, which
    // frees the record. While the window has a picture waiting, this one
    // replaces it and goes with that one's message.
    std::string refusal, damage;
    auto picture = DecodeFramePicture(*record, bound, refusal, damage);
    // A student can send damaged frame after frame: its line once a minute.
    const std::uint32_t computer =
        record->m_nComputer != 0 ? record->m_nComputer : orvel::log::LinePeerOf(record->m_strStudentId);
    if (!damage.empty()) {
        if (const auto count = m_damageLines.Admit(orvel::log::LineKey(0, computer)))
            orvel::log::Write(3, orvel::kDamagedPictureLine + damage + *count);
    }
    if (!picture) {
        LogRefusal(record->m_strStudentId, computer, name, refusal);
        return;
    }
    const std::wstring studentId = record->m_strStudentId;
    auto ticket = m_spPictureSlots->Offer(
        studentId, std::make_unique<orvel::display::DecodedLiveViewFrame>(
                       orvel::display::DecodedLiveViewFrame{std::move(record), std::move(*picture)}));
    if (ticket)
        orvel::ui::Post(target, orvel::display::kMsgLiveViewFrame, 0,
                        std::make_unique<orvel::display::LiveViewRecord>(std::move(ticket)));
}

void CLiveViewDisplayFeature::LogRefusal(const std::wstring& studentId, std::uint32_t computer,
                                         const std::wstring& name, const std::string& refusal)
{
    std::string since;
    {
        std::lock_guard lock(m_cs);
        const auto now = m_clock ? m_clock() : Clock::now();
        m_refusalComputers[studentId] = computer;
        auto [it, first] = m_refusals.try_emplace(computer);
        Refusals& refusals = it->second;
        if (!first && now - refusals.lastLine < kRefusalLogInterval) {
            ++refusals.unlogged;
            return;
        }
        if (refusals.unlogged > 0)
            since = "; " + std::to_string(refusals.unlogged) + " more refused since the last line";
        refusals.lastLine = now;
        refusals.unlogged = 0;
    }
    const auto escaped = [](const std::wstring& text) {
        return orvel::log::Escaped(orvel::ui::ToQString(text).toStdString());
    };
    orvel::log::Write(orvel::log::Warning, "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student " +
                                               escaped(studentId) + " (" + escaped(name) + ") refused: " + refusal +
                                               since);
}

bool CLiveViewDisplayFeature::ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::display::kMsgLiveViewFrame)
        return false;
    try {
        OnLiveViewFrameReceived(message, wParam, lParam);
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    return true;
}

bool CLiveViewDisplayFeature::PreMessageLoop()
{
    OnBeforeStart();
    return true;
}

bool CLiveViewDisplayFeature::PostMessageLoop()
{
    // Records that arrived after the quit message are this thread's to free;
    // closing the queue here also makes every later post fail, so that its
    // sender keeps (and frees) what it carries.
    for (const auto& msg : orvel::platform::CloseThreadQueue()) {
        if (msg.message == orvel::display::kMsgLiveViewFrame)
            delete reinterpret_cast<LiveViewImageInfo*>(msg.lParam);
    }
    OnAfterEnd();
    return true;
}

bool CLiveViewDisplayFeature::OnBeforeStart()
{
    return true;
}

bool CLiveViewDisplayFeature::OnAfterEnd()
{
    SetState(orvel::eStopped);
    return true;
}

void CLiveViewDisplayFeature::OnSwitchDesktop() {}

std::wstring CLiveViewDisplayFeature::GetName() const
{
    return {};
}

void CLiveViewDisplayFeature::AdjustWindow(unsigned, orvel::ui::Rect&) const {}

bool CLiveViewDisplayFeature::Draw(QPainter&, const orvel::ui::Rect&, unsigned)
{
    return true;
}

bool CLiveViewDisplayFeature::InitWindows()
{
    SetState(orvel::eRunning);
    return true;
}
