// A read-only rich-text viewer for the program's documents (stored as HTML
// resources). Links open in the browser through the layer, http and https only.
#pragma once

#include <string>

#include <QtWidgets/QTextBrowser>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Resources.h"

class ORVEL_EXPORT COrvelRichEdit : public QTextBrowser {
public:
    explicit COrvelRichEdit(QWidget* parent = nullptr);
    ~COrvelRichEdit() override;

    // Shows the document resource (id, type) of the module.
    bool SetSourceResource(unsigned id, const std::wstring& type, orvel::ui::ModuleHandle module);
    // Turns addresses written as plain text into links, now and for later documents.
    bool SetOpenURL();
    // Wraps lines at the window's width, or not at all.
    bool SetWrapToWindow(bool wrap);

private:
    void DetectLinks();
    void OnLinkClicked(const QUrl& url);

    bool m_bDetectLinks = false;
};
