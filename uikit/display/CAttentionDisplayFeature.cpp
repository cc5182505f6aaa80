/*
 * Paints an attention screen for each monitor from a captured display image, an application
 * picture and two lines of text. OnBeforeStart takes the captures and loads the texts that Draw
 * later puts together. The captures are shared between Draw, OnSwitchDesktop and
 * CaptureAllDisplays, and m_capturesMutex guards each access to them.
 */
#include "uikit/display/CAttentionDisplayFeature.h"

#include <QtGui/QPainter>

#include "common/image/Display.h"
#include "platform/display/OrvelDisplaySource.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "uikit/display/FeaturePictures.h"

CAttentionDisplayFeature::CAttentionDisplayFeature(unsigned iconId, unsigned pictureId)
    : CDisplayFeature(true, kWndClassName, kClassStyle, iconId), m_nPictureId(pictureId)
{
}

CAttentionDisplayFeature::~CAttentionDisplayFeature() = default;

void CAttentionDisplayFeature::InstallDisplaySource(std::shared_ptr<platform::display::IDisplaySource> source)
{
    platform::display::InstallDisplaySource(std::move(source));
}

// The slow part, capturing and sorting out null or empty images, is done without the lock; Draw is
// held up only while the finished list is moved in.
void CAttentionDisplayFeature::CaptureAllDisplays()
{
    Platform::Display display(Platform::Display::kInitCapture);
    auto captured = display.CaptureAllDisplays();
    std::vector<std::unique_ptr<IOrvelImage>> kept;
    for (auto& image : captured) {
        if (image && !image->IsEmpty())
            kept.push_back(std::move(image));
    }
    std::lock_guard lock(m_capturesMutex);
    m_captures = std::move(kept);
}

bool CAttentionDisplayFeature::OnBeforeStart()
{
    CaptureAllDisplays();
    m_strTitle = orvel::ui::LoadResString(kTitleStringId);
    m_strMessage = orvel::ui::LoadResString(kMessageStringId);
    InstallHook();
    return true;
}

void CAttentionDisplayFeature::OnSwitchDesktop()
{
    bool empty;
    {
        // The inner scope gives the lock back before CaptureAllDisplays, which takes the same
        // mutex itself.
        std::lock_guard lock(m_capturesMutex);
        empty = m_captures.empty();
    }
    if (empty)
        CaptureAllDisplays();
    // Captures already held are reused, but the windows are redrawn either way.
    InvalidateAll();
}

std::wstring CAttentionDisplayFeature::GetName() const
{
    return L"Orvel Attention";
}

void CAttentionDisplayFeature::AdjustWindow(unsigned, orvel::ui::Rect&) const {}

// The order of drawing is the order of layers: capture, picture, text. The result is true on each
// path, also when the picture is missing and nothing is drawn.
bool CAttentionDisplayFeature::Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex)
{
    try {
        const QImage picture = orvel::display::LoadApplicationPicture(m_nPictureId);
        if (picture.isNull()) {
            orvel::log::Write(3, "CAttentionDisplayFeature::Draw - failed to create DirectX resource. Error: 0x80004005");
            return true;
        }
        target.setRenderHint(QPainter::SmoothPixmapTransform, true);
        {
            // Held until the capture is drawn, because the raw pointer looks into m_captures,
            // which CaptureAllDisplays may replace.
            std::lock_guard lock(m_capturesMutex);
            const IOrvelImage* capture = nullptr;
            // A monitor without a capture of its own shows the first: with two captures, index 2
            // gets number 0. With none, the background is left out.
            if (monitorIndex < m_captures.size())
                capture = m_captures[monitorIndex].get();
            else if (!m_captures.empty())
                capture = m_captures[0].get();
            if (capture && !client.IsEmpty()) {
                const QImage pixels = orvel::display::PixelsOf(*capture);
                if (!pixels.isNull())
                    target.drawImage(QRectF(client.left, client.top, client.Width(), client.Height()), pixels);
            }
        }
        target.drawImage(CDisplayFeature::CalcRightBottomCropRect(client, {picture.width(), picture.height()}),
                         picture);

        // The text area scales with the window. For 1920 by 1080 at the origin it runs from (108,
        // 140) to (1875, 1080), with the message at size 51 and the title at 131.
        const float w = float(client.Width()), h = float(client.Height());
        const float left = float(client.left) + 0.05625f * w;
        const float top = float(client.top) + 0.12962963f * h;
        const float right = float(client.left) + 0.9765625f * w;
        const float bottom = float(client.bottom);
        // "%s\n%s"; the paragraph layout breaks lines at the line separator
        // (same length, so the run ranges stay).
        const std::wstring text = m_strTitle + L"\u2028" + m_strMessage;
        auto format = orvel::ui::TextFormat::Create(L"Segoe UI", 0.047222223f * h, 350);
        if (!format || right <= left || bottom <= top)
            return true;
        orvel::ui::TextRunStyle firstLine;
        // The extra one takes in the line separator, so a title of 9 characters gives the range
        // (0, 10) and the message after it keeps the format's own size and weight.
        firstLine.range = {0, std::uint32_t(m_strTitle.size() + 1)};
        firstLine.family = L"Segoe UI";
        firstLine.size = 0.121296294f * h;
        firstLine.weight = 300;
        firstLine.color = orvel::ui::ToQColor(orvel::ui::ColorFromRef(0x3AEBFF));
        orvel::ui::RichTextLayout layout(text, *format, QSizeF(right - left, bottom - top), {firstLine});
        layout.Draw(target, QPointF(left, top), orvel::ui::ToQColor(orvel::ui::ColorFromRef(0xFFFFFF)));
        return true;
    }
    ORVEL_CATCH_ALL(true)
}
