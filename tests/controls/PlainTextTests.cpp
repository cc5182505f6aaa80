// Names and nicknames come from students: every control draws them as they
// are written, never as markup.
#include <gtest/gtest.h>
#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include "platform/ui/Painting.h"
#include "tests/controls/ControlsTestSupport.h"
#include "uikit/controls/CDynamicCaptionCtrl.h"
#include "uikit/controls/CTextCtrl.h"

using orvel::test::RecordingParent;
using orvel::test::ScopedMonitorDpi;

namespace {

// The text holds both tags and an entity, so either kind of interpretation would change what is
// shown.
const std::wstring kMarkup = L"<b>Ann</b> &amp; <i>Jo</i>";

// The width of what was drawn in dark ink on a light background.
int InkWidth(const QImage& image)
{
    // The starting values lie outside the image on opposite sides, so an image without ink ends
    // with right < left and gives 0. Ink in columns 5 to 9 gives 5, with gaps between letters
    // included.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// Measures the unwrapped text as the expected width. Ink can be slightly narrower than the advance
// because of the space around the outer letters, hence the factor 0.9 in the tests.
double AdvanceOf(const std::wstring& text, float size)
{
    auto format = orvel::ui::TextFormat::Create(L"Segoe UI", size);
    return QFontMetricsF(format->Font()).horizontalAdvance(QString::fromStdWString(text));
}

TEST(PlainText, ARunThatLooksLikeMarkupIsDrawnAsWritten)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent parent;
    parent.resize(600, 60);
    auto* text = new CTextCtrl(&parent);
    text->setGeometry(0, 0, 600, 60);
    text->SubclassWindow();
    // InkWidth counts dark pixels, so the background has to be light.
    text->SetBackColor(orvel::ui::Rgb(255, 255, 255));
    text->AddText(kMarkup, L"Segoe UI", 20, false, orvel::ui::kInvalidColor);
    const int ink = InkWidth(orvel::test::Render(*text));
    // As markup it would show "Ann & Jo", well under half as wide.
    EXPECT_GT(ink, AdvanceOf(kMarkup, 20) * 0.9);
}

TEST(PlainText, CaptionTextsAreDrawnAsWritten)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent parent;
    // The parent is wide enough for the whole marked-up title at size 32, since a title cut short
    // would measure too narrow.
    parent.resize(1400, 200);
    auto* caption = new CDynamicCaptionCtrl(&parent);
    caption->SubclassWindow();
    caption->SetBackColor(orvel::ui::Rgb(255, 255, 255), false);
    caption->SetTitleBackColor(orvel::ui::Rgb(255, 255, 255), false);
    caption->SetTextColor(orvel::ui::Rgb(0, 0, 0), false);
    caption->SetCaptionText(kMarkup, false);
    caption->SetDpi(96);
    EXPECT_GT(InkWidth(orvel::test::Render(*caption)), AdvanceOf(kMarkup, 32) * 0.9);
}

TEST(PlainText, ATooltipShowsItsTextAsWritten)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent parent;
    parent.resize(800, 200);
    auto* caption = new CDynamicCaptionCtrl(&parent);
    caption->SubclassWindow();
    ASSERT_TRUE(caption->AddToolbarButton(7, true));
    caption->SetItemText(7, L"Item", false);
    caption->SetItemTooltip(7, kMarkup);
    caption->SetDpi(96);
    parent.show();
    std::shared_ptr<CDynamicMenuItem> item;
    ASSERT_TRUE(caption->FindItem(7, item));
    const QPoint at((item->m_rect.left + item->m_rect.right) / 2, (item->m_rect.top + item->m_rect.bottom) / 2);
    // The pointer is moved over the middle of the item before the help event asks for its tooltip,
    // the order in which a real pointer would cause them.
    orvel::test::SendMouse(*caption, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QHelpEvent help(QEvent::ToolTip, at, caption->mapToGlobal(at));
    QApplication::sendEvent(caption, &help);
    // QToolTip treats text that looks like rich text as such, so the caption has to hand it over
    // already escaped.
    EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(QString::fromStdWString(kMarkup)));
    QTextDocument shown;
    // Reading the tooltip back through an HTML document shows what the user sees, which must be
    // the original characters, tags included.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QString::fromStdWString(kMarkup));
    // The tooltip is shared by the whole application and would otherwise stay up after this test.
    QToolTip::hideText();
}

}  // namespace
