// The classroom document and the main window's panes under test: a host
// window that holds the splitter with both views and the status bar as the
// main frame does, the document attached to it, a classroom manager that
// counts its saves and records the thumbnail sizes asked for, and scripted
// timers.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include "platform/ui/DragDrop.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Timers.h"
#include "teacher/ui/CComputersFormView.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "teacher/ui/CTeacherStatusBar.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace orvel::test {

class ViewsClassroomManager : public RecordingClassroomManager {
public:
    using RecordingClassroomManager::UpdateClassroom;
    bool UpdateClassroom(const std::wstring& classroomId) override
    {
        ++saves;
        return RecordingClassroomManager::UpdateClassroom(classroomId);
    }
    void SetThumbnailSize(int width, int height) override { thumbnailSizes.emplace_back(width, height); }
    int saves = 0;
    std::vector<std::pair<int, int>> thumbnailSizes;
};

// Every hint the document sends, as a view sees it.
class HintRecorder : public ui::View {
public:
    struct Seen {
        long hint;
        ui::View* sender;
        std::list<std::wstring> ids;  // hint 5's list
    };
    void OnUpdate(ui::View* sender, long hint, ui::HintObject* object) override
    {
        Seen seen{hint, sender, {}};
        if (const auto* dismissed = dynamic_cast<CUpdateHintSelectedStudents*>(object))
            seen.ids = dismissed->m_listStudentIds;
        seen_.push_back(seen);
    }
    int Count(long hint) const
    {
        return int(std::count_if(seen_.begin(), seen_.end(), [hint](const Seen& s) { return s.hint == hint; }));
    }
    std::vector<Seen> seen_;
};

// The main window as the frame will be: the splitter with the computers pane
// and the thumbnails view above the status bar with the zoom slider.
class ViewsHost : public HostWindow, public ui::IDocumentFrame {
public:
    ViewsHost()
    {
        splitter = new CTeacherSplitterWnd(this);
        computers = new CComputersFormView(splitter);
        thumbnails = new CStudentThumbnailsView(splitter);
        statusBar = new CTeacherStatusBar(this);
        statusBar->AddTextPane(59137);
        statusBar->AddSliderPane(CTeacherStatusBar::kZoomSliderPane, 130);
        statusBar->SetSliderRange(1, 0, 2);
        statusBar->SetSliderPos(1, 1);
    }
    void OnUpdateFrameTitle(bool) override { titles.push_back(document ? document->GetTitle() : L""); }
    void Layout()
    {
        const int barHeight = std::max(statusBar->GetMinHeight(), statusBar->sizeHint().height());
        splitter->setGeometry(0, 0, width(), height() - barHeight);
        statusBar->setGeometry(0, height() - barHeight, width(), barHeight);
    }
    int Count(unsigned message) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [message](const auto& m) { return m.first == message; }));
    }

    CTeacherSplitterWnd* splitter;
    CComputersFormView* computers;
    CStudentThumbnailsView* thumbnails;
    CTeacherStatusBar* statusBar;
    ui::Document* document = nullptr;
    std::vector<std::wstring> titles;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        HostWindow::resizeEvent(event);
        Layout();
    }
};

inline void ProcessPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class ClassroomViewsTest : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        ui::SetTimerSource(m_timers);
        // A manager of our own over the same library: it counts saves.
        m_manager->Stop();
        m_views = std::make_shared<ViewsClassroomManager>();
        ASSERT_TRUE(m_views->Init((m_dir.Path() / "ViewsClassrooms").wstring(), m_app.settings));
        m_manager = m_views;
        m_app.manager = m_views;
    }
    void TearDown() override
    {
        m_host.reset();
        ui::SetMainWindow(nullptr);
        ui::SetDragLoop(nullptr);
        ui::SetTimerSource(nullptr);
        TeacherUiTest::TearDown();
    }

    // The frame's start: the views made and attached, then the document started.
    bool Start(const std::vector<std::wstring>& arguments = {}, int width = 1000, int height = 600)
    {
        m_host = std::make_unique<ViewsHost>();
        m_host->document = &m_doc;
        m_host->setGeometry(0, 0, width, height);
        m_host->Layout();  // the splitter has its size before its panes
        ui::SetMainWindow(m_host.get());
        EXPECT_TRUE(m_host->thumbnails->OnCreate());
        m_host->splitter->SetPanes(m_host->computers, m_host->thumbnails, 240);
        m_doc.SetFrame(m_host.get());
        m_doc.AddView(m_host->computers);
        m_doc.AddView(m_host->thumbnails);
        m_doc.AddView(&m_recorder);
        const bool started = ui::StartSingleDocument(m_doc, arguments);
        m_host->show();
        ProcessPosted();
        m_host->Layout();
        ProcessPosted();
        return started;
    }
    std::wstring AddStudent(const std::wstring& classroomId, const std::wstring& machine, std::uint32_t address)
    {
        std::wstring id;
        EXPECT_TRUE(m_views->AddStudent(classroomId, machine, address, id));
        EXPECT_TRUE(m_views->RecordingClassroomManager::UpdateClassroom(classroomId));
        return id;
    }
    void Discover(const std::wstring& name, std::uint32_t address)
    {
        auto computer = std::make_shared<CComputerInfo>();
        computer->m_strName = name;
        computer->m_dwIPAddress = address;
        m_doc.AddComputer(computer);
    }
    static std::vector<std::wstring> Names(const CTilesWnd& grid)
    {
        std::vector<std::wstring> names;
        for (const auto& tile : grid.GetTilesList())
            names.push_back(tile->GetName());
        return names;
    }
    void SendDpiToHost(unsigned dpi)
    {
        ui::SendToDescendants(m_host->GetWindowId(), WM_ORVEL_DPI_CHANGED, std::uintptr_t(dpi) << 16 | dpi, 0);
        m_host->Layout();
        ProcessPosted();
    }

    std::shared_ptr<ui::ScriptedTimers> m_timers = std::make_shared<ui::ScriptedTimers>();
    std::shared_ptr<ViewsClassroomManager> m_views;
    // Declared before the host: the views leave the document when they go.
    COrvelTeacherDoc m_doc;
    HintRecorder m_recorder;
    std::unique_ptr<ViewsHost> m_host;
};

}  // namespace orvel::test
