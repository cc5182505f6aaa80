// The right pane of the main window's splitter: one tile per student of the
// open classroom, with the student's thumbnail while connected. Computers
// dropped here from the computers pane, or added there by name, become
// students of the open classroom, which is then saved. The tiles control
// fills the view; the view configures it, feeds it from the document's
// update hints and passes its notifications on to the document.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Document.h"
#include "platform/ui/Window.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "uikit/tiles/CStudentTilesCtrl.h"

class COrvelTeacherDoc;

class CStudentThumbnailsView : public orvel::ui::Window, public orvel::ui::View, public ITeacherSplitterPane {
public:
    // The information box shown for a computer that is already a student (%1: its name).
    static constexpr unsigned kAlreadyStudentMessage = 147;
    static constexpr unsigned kHoverZoomTime = 1500;

    explicit CStudentThumbnailsView(QWidget* parent = nullptr);
    ~CStudentThumbnailsView() override;

    // Makes the tiles control and the drop target (the design's WM_CREATE); false when that failed.
    bool OnCreate();

    void OnUpdate(orvel::ui::View* sender, long hint, orvel::ui::HintObject* hintObject) override;

    void GetMinTrackingSize(orvel::ui::Size& size) const override;
    void ContentChanged();
    void UpdateTileSizes();

    // The drop of a tiles payload; false when it was refused.
    bool OnDrop(const std::vector<std::uint8_t>& payload);

    CStudentTilesCtrl& Tiles() { return m_wndTiles; }
    // Whether the machine name of this student is remembered (only shown students' are).
    bool RemembersStudent(const std::wstring& studentId) const { return m_mapMachineNames.count(studentId) != 0; }

    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPostedMessage(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    COrvelTeacherDoc* GetTeacherDoc() const;
    void ReloadStudentTiles();
    void AddStudentTile(const std::wstring& name, std::uint32_t address, const std::wstring& studentId);
    bool AddStudentInDocument(const std::wstring& machineName, std::uint32_t address);
    void SaveAndRelayout();
    void OnUpdateComputerAdded(orvel::ui::HintObject* hintObject);
    void OnDismissStudents(orvel::ui::HintObject* hintObject);
    void OnUpdateThumbnail(orvel::ui::HintObject* hintObject);
    void OnStudentJoined(orvel::ui::HintObject* hintObject);
    void OnStudentDisconnected(orvel::ui::HintObject* hintObject);
    void OnNicknameUpdated(orvel::ui::HintObject* hintObject);
    void OnTileSelectionChanged(const CTile* tile);
    void OnThumbnailSizeChanged(std::unique_ptr<orvel::ui::IPayload> payload);

    CStudentTilesCtrl m_wndTiles;
    bool m_bCreated = false;
    // The machine name each student joined with, by student id: a nickname
    // cleared later falls back to it (the nickname record carries none).
    std::map<std::wstring, std::wstring> m_mapMachineNames;
};
