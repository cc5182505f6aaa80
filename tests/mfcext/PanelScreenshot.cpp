// Shows a panel dialog with a hover button in a top-level window on a real X
// server, hovers the OK button, and saves what the server shows at 96 and at
// 144 DPI as panel-96dpi.png and panel-144dpi.png in the folder given.
#include <cstdio>
#include <string>

#include <QtGui/QEnterEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "platform/ui/Dpi.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/Window.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "uikit/mfcext/CPanelDialog.h"
#include "uikit/mfcext/OrvelAppMessages.h"

namespace {

using orvel::ui::ColorFromRef;

class ShotApp : public COrvelWinApp {};

// Sizes in pixels at 96 DPI; S() and main scale them for other values.
constexpr int kWidth = 420, kHeight = 190;

// The classroom editor's shape: a title, a name and two buttons.
class ClassroomPanel : public CPanelDialog {
public:
    // Data exchange is not part of the picture, so these overrides only satisfy the base class.
    bool SetDataToDialog(const std::shared_ptr<CPanelDialogData>&) override { return true; }
    std::shared_ptr<CPanelDialogData> GetDataFromDialog() override { return std::make_shared<CPanelDialogData>(false); }
    bool ValidateDialogData() override { return !m_name->text().isEmpty(); }

    void SetDpiAwareFonts() override
    {
        // The base gives the panel and its children one font, so the bold title must be set again
        // after it, and the controls placed anew for the current DPI.
        CPanelDialog::SetDpiAwareFonts();
        QFont title = font();
        title.setBold(true);
        m_title->setFont(title);
        Layout();
    }

protected:
    void CreateControls() override
    {
        m_title = new QLabel("New classroom", this);
        m_label = new QLabel("Classroom name", this);
        m_name = new QLineEdit("Room 7", this);
        m_btnOK.setText("Save");
        m_btnCancel.setText("Cancel");
    }
    bool OnInitDialog() override
    {
        CPanelDialog::OnInitDialog();
        // The cast finds main's ShotApp, which therefore has to exist before the panel is created.
        auto* app = dynamic_cast<COrvelWinApp*>(orvel::ui::GetApp());
        // ColorFromRef takes blue, green, red from the high byte down: 0x49BC94 is red 0x94, green
        // 0xBC, blue 0x49. It is the fallback passed along with the colour's name.
        const auto hover = app->GetBrandedColor(L"ButtonBackHover", ColorFromRef(0x49BC94));
        m_btnOK.SetColorsHover(hover, hover, app->GetBrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6)));
        const auto pushed = app->GetBrandedColor(L"ButtonBackPushed", ColorFromRef(0x358E70));
        m_btnOK.SetColorsPushed(pushed, pushed, app->GetBrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6)));
        const auto white = ColorFromRef(0xFFFFFF);
        m_btnOK.SetColorsFocus(white, white, white);
        // Run at the end of initialisation, so the first picture already has the bold title and
        // the layout.
        SetDpiAwareFonts();
        return true;
    }

private:
    // At 144 DPI a length grows by half: 100 becomes 150.
    int S(int value) const { return orvel::ui::Scale(value, GetDpi()); }
    void Layout()
    {
        m_title->setGeometry(S(16), S(14), S(kWidth - 32), S(26));
        m_label->setGeometry(S(16), S(50), S(kWidth - 32), S(22));
        m_name->setGeometry(S(16), S(76), S(kWidth - 32), S(30));
        // Placed from the right and bottom edges: Cancel starts at 420 - 16 - 100 = 304, OK at
        // 194, ten pixels apart, both at 190 - 16 - 34 = 140.
        m_btnCancel.setGeometry(S(kWidth - 16 - 100), S(kHeight - 16 - 34), S(100), S(34));
        m_btnOK.setGeometry(S(kWidth - 16 - 100 - 10 - 100), S(kHeight - 16 - 34), S(100), S(34));
    }

    QLabel* m_title = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_name = nullptr;
};

bool Shoot(QWidget& window, const std::string& file)
{
    QApplication::processEvents();
    // Gives the X server time to show what was painted, since the grab reads the screen and not
    // the widget.
    QTest::qWait(300);
    const auto picture = window.screen()->grabWindow(window.winId());
    return !picture.isNull() && picture.save(QString::fromStdString(file), "PNG");
}

}  // namespace

int main(int argc, char** argv)
{
    // Each failure has its own exit code: 2 for wrong arguments, 4 for a window that never
    // appeared, 5 and 6 for the first and second picture.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    orvel::ui::PrepareGuiProcess();
    QApplication qapp(argc, argv);
    ShotApp app;
    const std::string folder = argv[1];

    // Declared before the panel, so the panel is destroyed first, while its parent still exists.
    orvel::ui::Window frame;
    frame.setWindowTitle("Orvel Teacher");
    ClassroomPanel panel;
    panel.Create(&frame);
    frame.setFixedSize(kWidth, kHeight);
    panel.setGeometry(0, 0, kWidth, kHeight);
    panel.Show();
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame))
        return 4;

    auto* ok = panel.GetDlgItem(orvel::ui::kIdOk);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Hover comes from a sent event, not from the pointer; no Leave follows, so the second picture
    // shows it as well.
    QApplication::sendEvent(ok, &enter);
    if (!Shoot(frame, folder + "/panel-96dpi.png"))
        return 5;

    orvel::ui::SendToDescendants(frame.GetWindowId(), WM_ORVEL_DPI_CHANGED, std::uintptr_t(144) << 16, 0);
    // Layout places only the controls inside the panel, so the frame and the panel are resized
    // here, to 630 by 285.
    frame.setFixedSize(orvel::ui::Scale(kWidth, 144), orvel::ui::Scale(kHeight, 144));
    panel.setGeometry(0, 0, frame.width(), frame.height());
    if (!Shoot(frame, folder + "/panel-144dpi.png"))
        return 6;
    return 0;
}
