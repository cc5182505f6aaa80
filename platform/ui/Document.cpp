/*
 * Links a document to its views and carries updates and commands between them. AddView and
 * RemoveView keep both sides of the link in step: a view in the list points back to this document.
 * StartSingleDocument sets the order at program start: create or open first, then the views'
 * initial update, then the frame's title.
 */
#include "platform/ui/Document.h"

#include <algorithm>

#include "platform/log/OrvelLogger.h"

namespace orvel::ui {

View::~View()
{
    // Null when the document went first, as its destructor clears the pointer; either side may
    // therefore be destroyed before the other.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void View::OnInitialUpdate()
{
    // With no sender and a hint of its own, the first fill goes through OnUpdate, so a view that
    // overrides just that is filled too.
    OnUpdate(nullptr, kInitialUpdateHint, nullptr);
}

void View::OnUpdate(View*, long, HintObject*) {}

Document::~Document()
{
    for (auto* view : m_views)
        view->m_pDocument = nullptr;
}

void Document::AddView(View* view)
{
    if (!view || view->m_pDocument == this)
        return;
    // A view belongs to one document at a time, so it leaves the old one before it joins this one.
    if (view->m_pDocument)
        view->m_pDocument->RemoveView(view);
    m_views.push_back(view);
    view->m_pDocument = this;
}

void Document::RemoveView(View* view)
{
    const auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end())
        return;
    m_views.erase(it);
    view->m_pDocument = nullptr;
}

void Document::UpdateAllViews(View* sender, long hint, HintObject* hintObject)
{
    // A view may leave the document while it is updated: walk a copy, and
    // skip the views that left meanwhile.
    const auto views = m_views;
    for (auto* view : views) {
        if (view == sender || view->m_pDocument != this)
            continue;
        try {
            view->OnUpdate(sender, hint, hintObject);
        } catch (...) {
            // Caught per view, so one that throws does not keep the later ones from being updated.
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }
}

void Document::SendInitialUpdate()
{
    const auto views = m_views;
    for (auto* view : views) {
        if (view->m_pDocument != this)
            continue;
        try {
            view->OnInitialUpdate();
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }
}

bool Document::RouteCmdToAllViews(View* skip, unsigned id)
{
    const auto views = m_views;
    for (auto* view : views) {
        // The first view that handles the command ends the round: if the second of three does, the
        // third is not asked.
        if (view != skip && view->m_pDocument == this && view->OnCommand(id))
            return true;
    }
    return false;
}

bool Document::RouteUpdateToAllViews(View* skip, unsigned id, CommandState& state)
{
    for (auto* view : m_views) {
        if (view != skip && view->OnUpdateCommand(id, state))
            return true;
    }
    return false;
}

void Document::SetTitle(const std::wstring& title)
{
    m_strTitle = title;
    if (m_pFrame)
        m_pFrame->OnUpdateFrameTitle(true);
}

bool Document::OnNewDocument()
{
    m_bModified = false;
    return true;
}

bool Document::OnOpenDocument(const std::wstring&)
{
    m_bModified = false;
    return true;
}

const std::wstring& DefaultDocumentTitle()
{
    static const std::wstring title = L"Untitled";
    return title;
}

bool StartSingleDocument(Document& document, const std::vector<std::wstring>& arguments)
{
    try {
        if (arguments.empty()) {
            // Set quietly: the frame hears of the title once the document is open.
            auto* frame = document.GetFrame();
            document.SetFrame(nullptr);
            document.SetTitle(DefaultDocumentTitle());
            // Put back before OnNewDocument, so a refusal there does not leave the document
            // without its frame.
            document.SetFrame(frame);
            if (!document.OnNewDocument())
                return false;
        } else {
            // Only the first argument is opened. The path is set after success, so a failed open
            // leaves the old one from this function's side.
            if (!document.OnOpenDocument(arguments.front()))
                return false;
            document.SetPathName(arguments.front());
        }
        document.SendInitialUpdate();
        if (auto* frame = document.GetFrame())
            frame->OnUpdateFrameTitle(true);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool OtherViewsCommandTarget::OnCommand(unsigned id)
{
    // The active view is left out. Without one, null is passed, which matches no view because
    // AddView refuses null, so none is skipped.
    return m_document.RouteCmdToAllViews(m_activeView ? m_activeView() : nullptr, id);
}

bool OtherViewsCommandTarget::OnUpdateCommand(unsigned id, CommandState& state)
{
    return m_document.RouteUpdateToAllViews(m_activeView ? m_activeView() : nullptr, id, state);
}

}  // namespace orvel::ui
