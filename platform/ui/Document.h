// Document and views of a single-document program. The document broadcasts
// every change to its views as a numbered hint with an optional hint object;
// the view that caused a change can be left out. Its title goes to the
// frame's caption, and commands that the active view does not handle can be
// offered to the other views. GUI thread only; nothing here is owned across
// objects except where stated.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Commands.h"

namespace orvel::ui {

class Document;

// Base of the objects that travel with a hint. Built by the sender for the
// one update call; a view copies what it keeps and never stores the object.
class ORVEL_EXPORT HintObject {
public:
    virtual ~HintObject() = default;
};

// The hint every view gets once, after the document opened, before any other.
constexpr long kInitialUpdateHint = 0;

class ORVEL_EXPORT View : public ICommandTarget {
public:
    View() = default;
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Document* GetDocument() const { return m_pDocument; }

    // The first update; by default OnUpdate with no sender, hint 0 and no object.
    virtual void OnInitialUpdate();
    // `sender` is the view that caused the change (never this one), or null.
    virtual void OnUpdate(View* sender, long hint, HintObject* hintObject);

    // Commands: a view handles none unless it says so.
    bool OnCommand(unsigned) override { return false; }
    bool OnUpdateCommand(unsigned, CommandState&) override { return false; }

private:
    friend class Document;
    Document* m_pDocument = nullptr;
};

// The frame that shows the document: told whenever the title changes, and
// once after the document opened (addToTitle true in both cases).
class ORVEL_EXPORT IDocumentFrame {
public:
    virtual ~IDocumentFrame() = default;
    virtual void OnUpdateFrameTitle(bool addToTitle) = 0;
};

class ORVEL_EXPORT Document : public ICommandTarget {
public:
    Document() = default;
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Views in the order they were added; not owned. A view belongs to one
    // document: adding it here takes it from any other. A destroyed view
    // leaves its document by itself.
    void AddView(View* view);
    void RemoveView(View* view);
    const std::vector<View*>& GetViews() const { return m_views; }

    // Every view but `sender` gets OnUpdate(sender, hint, hintObject), in order.
    void UpdateAllViews(View* sender, long hint = 0, HintObject* hintObject = nullptr);
    // Every view gets its OnInitialUpdate, in order.
    void SendInitialUpdate();

    // Offers a command to every view but `skip`, in order; true at the first
    // that handles it. The update form: true at the first that decides the state.
    bool RouteCmdToAllViews(View* skip, unsigned id);
    bool RouteUpdateToAllViews(View* skip, unsigned id, CommandState& state);

    void SetFrame(IDocumentFrame* frame) { m_pFrame = frame; }
    IDocumentFrame* GetFrame() const { return m_pFrame; }
    const std::wstring& GetTitle() const { return m_strTitle; }
    // Stores the title and tells the frame.
    virtual void SetTitle(const std::wstring& title);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    const std::wstring& GetPathName() const { return m_strPathName; }
    // Records the path a document was opened from; a document may decline.
    virtual void SetPathName(const std::wstring& path) { m_strPathName = path; }

    // Start-up without a file, and with one. False fails the start.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::wstring& path);

    // A document handles no command unless it says so.
    bool OnCommand(unsigned) override { return false; }
    bool OnUpdateCommand(unsigned, CommandState&) override { return false; }

private:
    std::vector<View*> m_views;
    IDocumentFrame* m_pFrame = nullptr;
    std::wstring m_strTitle;
    std::wstring m_strPathName;
    bool m_bModified = false;
};

// The title of a new document before anything names it.
ORVEL_EXPORT const std::wstring& DefaultDocumentTitle();

// The start of a single-document program, once its frame and views are made
// and attached: with no argument a new document (title DefaultDocumentTitle,
// OnNewDocument), else the first argument is opened (OnOpenDocument, then
// SetPathName). On success the views get their initial update and the frame
// its title; false when the document refused, and then nothing else happens.
ORVEL_EXPORT bool StartSingleDocument(Document& document, const std::vector<std::wstring>& arguments);

// Command target for a frame's router, after its own targets: offers each
// command to the views of the document that are not the active one.
class ORVEL_EXPORT OtherViewsCommandTarget : public ICommandTarget {
public:
    OtherViewsCommandTarget(Document& document, std::function<View*()> activeView)
        : m_document(document), m_activeView(std::move(activeView))
    {
    }
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandState& state) override;

private:
    Document& m_document;
    std::function<View*()> m_activeView;
};

}  // namespace orvel::ui
