/*
 * Shows an HTML document from a module's resources and sends clicked links out through the
 * platform layer. SetSourceResource replaces the text and, once SetOpenURL has switched detection
 * on, runs DetectLinks over it. SetOpenURL also scans the document already shown, so the two can
 * be called in either order.
 */
#include "uikit/mfcext/COrvelRichEdit.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Services.h"
#include "uikit/mfcext/CResourceFind.h"

COrvelRichEdit::COrvelRichEdit(QWidget* parent) : QTextBrowser(parent)
{
    // Nothing is followed inside the viewer; every click goes through OnLinkClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OnLinkClicked(url); });
}

COrvelRichEdit::~COrvelRichEdit() = default;

bool COrvelRichEdit::SetSourceResource(unsigned id, const std::wstring& type, orvel::ui::ModuleHandle module)
{
    try {
        CResourceFind resource(id, type, module);
        // Returns before setHtml, so the document shown so far stays.
        if (!resource.GetBuffer()) {
            orvel::log::Write(orvel::log::Error, "COrvelRichEdit::SetSourceResource - failed to get rtf buffer");
            return false;
        }
        setHtml(QString::fromUtf8(reinterpret_cast<const char*>(resource.GetBuffer()), qsizetype(resource.GetSize())));
        if (m_bDetectLinks)
            DetectLinks();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelRichEdit::SetOpenURL()
{
    m_bDetectLinks = true;
    DetectLinks();
    return true;
}

bool COrvelRichEdit::SetWrapToWindow(bool wrap)
{
    setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    return true;
}

void COrvelRichEdit::DetectLinks()
{
    // The last character may not be punctuation, so a full stop or bracket that closes a sentence
    // after the address stays outside the link.
    static const QRegularExpression address(R"((?:https?://|www\.)[^\s<>"]+[^\s<>".,;:!?)\]])",
                                            QRegularExpression::CaseInsensitiveOption);
    auto* doc = document();
    for (QTextCursor found = doc->find(address); !found.isNull(); found = doc->find(address, found)) {
        // Text that is already a link keeps its own target, which also makes a second scan change
        // nothing.
        if (found.charFormat().isAnchor())
            continue;
        QString target = found.selectedText();
        // Without a scheme the target would be a relative URL.
        if (target.startsWith("www.", Qt::CaseInsensitive))
            target.prepend("http://");
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(target);
        link.setFontUnderline(true);
        link.setForeground(palette().link());
        found.mergeCharFormat(link);
    }
}

void COrvelRichEdit::OnLinkClicked(const QUrl& url)
{
    try {
        orvel::ui::OpenUrl(orvel::ui::FromQString(url.toString()));
    }
    ORVEL_CATCH_ALL()
}
