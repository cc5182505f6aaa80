/*
 * Drives a small name panel through creation, validation, OK, Cancel, Escape, DPI changes and
 * branded colours, and a dialog page through its navigation. NamePanel supplies the controls and
 * the data exchange that CPanelDialog leaves to its subclass; the fixture creates it in a
 * SentRecorder, which collects the messages sent on closing. A script answers message boxes and
 * keeps their requests, so a failed validation can be checked without a box waiting for a user.
 */
#include <gtest/gtest.h>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "platform/ui/MessageBox.h"
#include "tests/mfcext/MfcextTestSupport.h"
#include "tests/support/LogCapture.h"
#include "uikit/mfcext/CBasePageDlg.h"
#include "uikit/mfcext/CPanelDialog.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using orvel::test::SentRecorder;

namespace {

class NameData : public CPanelDialogData {
public:
    NameData(bool isNew, std::wstring name) : CPanelDialogData(isNew), m_name(std::move(name)) {}
    std::wstring m_name;
};

// A panel with one name that must be non-empty and hold no '/'.
class NamePanel : public CPanelDialog {
public:
    static constexpr unsigned kInvalidNameMessage = 100;
    using CPanelDialog::m_btnCancel;
    using CPanelDialog::m_btnOK;

    bool SetDataToDialog(const std::shared_ptr<CPanelDialogData>& data) override
    {
        // The cast gives null for a null pointer or another kind of data; the panel then refuses
        // it and keeps its text.
        auto named = std::dynamic_pointer_cast<NameData>(data);
        if (!named)
            return false;
        m_edit->setText(QString::fromStdWString(named->m_name));
        return true;
    }
    std::shared_ptr<CPanelDialogData> GetDataFromDialog() override
    {
        // The record is always marked as not new, whatever was passed to SetDataToDialog.
        return std::make_shared<NameData>(false, m_edit->text().toStdWString());
    }
    bool ValidateDialogData() override
    {
        if (!m_edit->text().isEmpty() && !m_edit->text().contains('/'))
            return true;
        // Shows the error box and selects the text; the test of invalid data below checks both.
        HandleInvalidText(*m_edit, kInvalidNameMessage);
        return false;
    }

    // Both pointers are null until CreateControls has run, so Create must come before the data
    // methods.
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;

protected:
    void CreateControls() override
    {
        // The label and the edit belong to the panel as Qt children; the two buttons are members
        // of the base class and are only placed here.
        m_label = new QLabel("Name", this);
        m_edit = new QLineEdit(this);
        m_edit->setGeometry(10, 30, 200, 24);
        m_btnOK.setGeometry(10, 70, 80, 28);
        m_btnOK.setText("OK");
        m_btnCancel.setGeometry(100, 70, 80, 28);
        m_btnCancel.setText("Cancel");
    }
};

class PanelDialog : public orvel::test::LoggedTest {
protected:
    void SetUp() override
    {
        m_parent.resize(400, 300);
        // A failed ASSERT in SetUp makes the test framework skip the test's body.
        ASSERT_TRUE(m_panel.Create(&m_parent));
        m_panel.setGeometry(0, 0, 300, 120);
        m_parent.show();
        orvel::ui::SetMessageBoxScript([this](const orvel::ui::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return orvel::ui::kIdOk;
        });
    }
    // The script holds `this`, so it must go before the fixture does.
    void TearDown() override { orvel::ui::SetMessageBoxScript(nullptr); }

    // The panel is declared after its parent and so destroyed first; a parent widget deletes the
    // children it still has, which must not happen to a member.
    SentRecorder m_parent;
    NamePanel m_panel;
    std::vector<orvel::ui::MessageBoxRequest> m_boxes;
};

}  // namespace

TEST_F(PanelDialog, IsCreatedHiddenAndShowsAndHides)
{
    EXPECT_FALSE(m_panel.isVisible());
    // Focus needs an active window, so this comes before Show.
    QApplication::setActiveWindow(&m_parent);
    m_panel.Show();
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_panel.m_edit->hasFocus()) << "the panel's own first control, not its buttons";
    EXPECT_EQ(m_panel.GetDlgItem(orvel::ui::kIdOk), &m_panel.m_btnOK);
    EXPECT_EQ(m_panel.GetDlgItem(orvel::ui::kIdCancel), &m_panel.m_btnCancel);
    m_panel.Hide();
    EXPECT_FALSE(m_panel.isVisible());
    // Show and Hide called from code tell the parent nothing; the message belongs to closing by
    // the user.
    EXPECT_TRUE(m_parent.sent.empty());
}

TEST_F(PanelDialog, OkWithInvalidDataStaysWithTheOffendingTextSelected)
{
    // The '/' makes ValidateDialogData fail, so the OK click must neither hide the panel nor send
    // a message.
    ASSERT_TRUE(m_panel.SetDataToDialog(std::make_shared<NameData>(true, L"Room/7")));
    m_panel.Show();
    m_panel.m_btnOK.click();

    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_parent.sent.empty());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].flags, orvel::ui::kMbIconError);
    EXPECT_EQ(m_panel.m_edit->selectedText(), "Room/7");
}

TEST_F(PanelDialog, OkWithValidDataHidesAndTellsTheParentOneCancelZero)
{
    m_panel.SetDataToDialog(std::make_shared<NameData>(true, L"Room 7"));
    m_panel.Show();
    m_panel.m_btnOK.click();
    EXPECT_FALSE(m_panel.isVisible());
    ASSERT_EQ(m_parent.sent.size(), 1u);
    EXPECT_EQ(m_parent.sent[0], std::make_pair(unsigned(WM_ORVEL_PANEL_HIDDEN), std::uintptr_t(1)));
    // The controls keep their content while hidden, so the parent can fetch the data after the
    // message.
    EXPECT_EQ(std::dynamic_pointer_cast<NameData>(m_panel.GetDataFromDialog())->m_name, L"Room 7");

    m_panel.Show();
    m_panel.m_btnCancel.click();
    EXPECT_FALSE(m_panel.isVisible());
    ASSERT_EQ(m_parent.sent.size(), 2u);
    EXPECT_EQ(m_parent.sent[1], std::make_pair(unsigned(WM_ORVEL_PANEL_HIDDEN), std::uintptr_t(0)));

    // Escape is Cancel, even with invalid data.
    m_panel.m_edit->clear();
    m_panel.Show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The line edit does not use Escape, so the key press passes up to the panel.
    QApplication::sendEvent(m_panel.m_edit, &escape);
    EXPECT_FALSE(m_panel.isVisible());
    ASSERT_EQ(m_parent.sent.size(), 3u);
    EXPECT_EQ(m_parent.sent[2].second, 0u);
    // None of the three closings, the last with an empty name, raised an error box.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PanelDialog, ADpiChangeSetsTheScaledFontOnThePanelAndEveryChild)
{
    // The size is dpi / 6: 144 gives 24, 96 gives 16, 120 gives 20. Going up, down and up again
    // shows that each size comes from the DPI, not from the previous font.
    for (const auto& [dpi, pixels] : std::vector<std::pair<unsigned, int>>{{144, 24}, {96, 16}, {120, 20}}) {
        // The DPI travels in the high word of wParam, hence the shift by 16.
        ASSERT_TRUE(orvel::ui::Send(m_panel.GetWindowId(), WM_ORVEL_DPI_CHANGED, std::uintptr_t(dpi) << 16, 0));
        EXPECT_EQ(m_panel.font().pixelSize(), pixels) << dpi;
        for (auto* child : m_panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_EQ(child->font().pixelSize(), pixels) << dpi;
    }
}

TEST_F(PanelDialog, WithoutTheApplicationBaseThePanelKeepsItsInitialColoursAndSaysSo)
{
    // This fixture makes no application object, so the line was logged while SetUp created the
    // panel.
    EXPECT_LOGGED(3, "CPanelDialog::OnInitDialog - invalid pApp");
    EXPECT_EQ(m_panel.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(m_panel.palette().color(QPalette::Window), QColor(0xF7, 0xF7, 0xF7));
}

TEST(PanelDialogColours, TheBrandedColoursPaintThePanelAndItsButtons)
{
    // Must exist before Create, because the panel asks the application for its colours while it is
    // initialised.
    orvel::test::TestApp app;
    SentRecorder parent;
    NamePanel panel;
    panel.Create(&parent);
    panel.setGeometry(0, 0, 300, 120);
    parent.resize(300, 120);
    panel.Show();
    const auto image = orvel::test::Render(panel);
    // (250, 10) lies clear of the controls; (12, 72) and (102, 72) are two pixels inside the
    // corners of OK at (10, 70) and Cancel at (100, 70).
    EXPECT_EQ(image.pixelColor(250, 10), QColor(0xF7, 0xF7, 0xF7));  // TileControlBack
    EXPECT_EQ(image.pixelColor(12, 72), QColor(0x84, 0xA9, 0x3F));   // ButtonBackNormal
    EXPECT_EQ(image.pixelColor(102, 72), QColor(0xC1, 0xC1, 0xC1));  // ButtonBackGrayed
    EXPECT_EQ(panel.palette().color(QPalette::Text), QColor(Qt::black));
}

namespace {

class Container : public IPageContainer {
public:
    int OnNavigateToPage(DialogPages destination) override
    {
        visited.push_back(destination);
        return 1;
    }
    std::vector<DialogPages> visited;
};

class AboutPage : public CBasePageDlg {
public:
    AboutPage() : CBasePageDlg(DialogPageAbout, nullptr) {}
    using CBasePageDlg::NavigateTo;
};

}  // namespace

TEST(BasePage, NavigatesThroughItsContainerAndRefusesPageZero)
{
    orvel::test::LogCapture log;
    AboutPage page;
    EXPECT_EQ(page.GetId(), DialogPageAbout);
    // No container is set yet, so the request is only logged.
    page.NavigateTo(DialogPageAgreement);
    EXPECT_TRUE(log.Contains(3, "CBasePageDlg::NavigateTo - null container"));

    Container container;
    page.SetContainer(&container);
    EXPECT_EQ(page.GetContainer(), &container);
    // With a container in place, the refusal can come only from the page id.
    page.NavigateTo(DialogPageInvalid);
    EXPECT_TRUE(log.Contains(3, "CBasePageDlg::NavigateTo - destination id is invalid"));
    page.NavigateTo(DialogPageAcknowledgements);
    // A single entry shows that neither refused request reached the container.
    EXPECT_EQ(container.visited, std::vector<DialogPages>{DialogPageAcknowledgements});
}
