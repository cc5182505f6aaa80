/*
 * Asks the user a question in a modal Qt box, or lets a stored function answer in its place. The
 * overload taking a string id fills a request and passes it on, so both forms go through the same
 * steps: the stored function first, then the thread check, then the box. That function is shared
 * between threads, and a mutex guards its reading and its replacement.
 */
#include "platform/ui/MessageBox.h"

#include <mutex>

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowRegistry.h"

namespace orvel::ui {
namespace {

std::mutex g_scriptMutex;
MessageBoxScript g_script;

QMessageBox::Icon IconOf(unsigned flags)
{
    // The icon is a number held in four bits and compared whole: 0x30 is the warning, though it
    // equals error ORed with question.
    switch (flags & 0xF0) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowMessageBox(const MessageBoxRequest& request)
{
    try {
        // Copied so that the call runs outside the lock: a script may itself call
        // SetMessageBoxScript or ShowMessageBox without deadlock.
        MessageBoxScript script;
        {
            std::lock_guard lock(g_scriptMutex);
            script = g_script;
        }
        if (script)
            return script(request);
        if (!IsGuiThread())
            return 0;

        QWidget* owner = nullptr;
        detail::WindowEntry entry;
        if (request.owner && detail::LookUp(request.owner, entry))
            owner = entry.widget;
        QMessageBox box(IconOf(request.flags), ToQString(request.caption), ToQString(request.text),
                        QMessageBox::NoButton, owner);
        // Texts carry names typed by students: shown as they are, never read as markup.
        box.setTextFormat(Qt::PlainText);
        // The low four bits choose the buttons: for 0x124 they give 4, Yes and No, while 0x100
        // makes No the default.
        switch (request.flags & 0xF) {
        case kMbOkCancel:
            box.addButton(QMessageBox::Ok);
            box.addButton(QMessageBox::Cancel);
            box.setDefaultButton((request.flags & kMbDefButton2) ? QMessageBox::Cancel : QMessageBox::Ok);
            break;
        case kMbYesNo:
            box.addButton(QMessageBox::Yes);
            box.addButton(QMessageBox::No);
            box.setDefaultButton((request.flags & kMbDefButton2) ? QMessageBox::No : QMessageBox::Yes);
            break;
        default:
            box.addButton(QMessageBox::Ok);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok: return kIdOk;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        default: return kIdCancel;
        }
    }
    ORVEL_CATCH_ALL(0)
}

int ShowMessageBox(unsigned stringId, unsigned flags)
{
    MessageBoxRequest request;
    request.text = LoadResString(stringId);
    request.caption = FromQString(QApplication::applicationDisplayName());
    request.flags = flags;
    return ShowMessageBox(request);
}

void SetMessageBoxScript(MessageBoxScript script)
{
    std::lock_guard lock(g_scriptMutex);
    g_script = std::move(script);
}

}  // namespace orvel::ui
