/*
 * Builds a dialog's controls on first use, either as an embedded page through Create or as a modal
 * window through DoModal. Qt's accept and reject are turned into OnOK and OnCancel, whose default
 * versions end the dialog through done. Enter and Escape are handled here instead of by QDialog,
 * so that embedded pages can pass them outwards.
 */
#include "platform/ui/Dialog.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QPushButton>

#include "platform/log/OrvelLogger.h"

namespace orvel::ui {

Dialog::Dialog(QWidget* parent) : WindowOf<QDialog>(parent) {}

Dialog::~Dialog() = default;

bool Dialog::Initialise()
{
    if (m_bInitialised)
        return true;
    // Set before the controls are made, so a nested call cannot build them twice.
    m_bInitialised = true;
    CreateControls();
    return OnInitDialog();
}

bool Dialog::Create(QWidget* parent)
{
    try {
        // The Qt::Widget flag makes the dialog a plain child of its parent instead of a window of
        // its own.
        setParent(parent, Qt::Widget);
        hide();
        Initialise();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

int Dialog::DoModal()
{
    try {
        setWindowFlags(Qt::Dialog);
        Initialise();
        return exec();
    }
    ORVEL_CATCH_ALL(-1)
}

void Dialog::EndDialog(int result)
{
    done(result);
}

void Dialog::accept()
{
    try {
        OnOK();
    }
    ORVEL_CATCH_ALL()
}

void Dialog::reject()
{
    try {
        OnCancel();
    }
    ORVEL_CATCH_ALL()
}

namespace {

bool IsEnterKey(const QKeyEvent& event)
{
    const auto key = event.key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The keypad's Enter carries the keypad modifier and still counts; Ctrl+Enter does not and
    // goes to QDialog.
    return event.modifiers() == Qt::NoModifier ||
           (key == Qt::Key_Enter && event.modifiers() == Qt::KeypadModifier);
}

// The default button of `dialog` itself, not one of a dialog inside it.
QPushButton* OwnDefaultButton(const QDialog& dialog)
{
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (!button->isDefault() || !button->isVisible())
            continue;
        const QWidget* owner = button->parentWidget();
        // Climbs to the nearest enclosing dialog, so a page's default button is not taken for the
        // outer dialog's.
        while (owner && !qobject_cast<const QDialog*>(owner))
            owner = owner->parentWidget();
        if (owner == &dialog)
            return button;
    }
    return nullptr;
}

}  // namespace

void Dialog::keyPressEvent(QKeyEvent* event)
{
    const bool escape = event->matches(QKeySequence::Cancel);
    const bool enter = !escape && IsEnterKey(*event);
    if (!escape && !enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    try {
        QPushButton* button = enter ? OwnDefaultButton(*this) : nullptr;
        if (button) {
            // A disabled default button still uses up Enter: nothing is clicked, and OnOK is not
            // called instead.
            if (button->isEnabled())
                button->click();
            return;
        }
        // A page passes the key on: ending the page alone would leave the
        // dialog around it open and empty.
        if (!isWindow() && qobject_cast<QDialog*>(window())) {
            event->ignore();
            return;
        }
        if (escape)
            reject();
        else
            accept();
    }
    ORVEL_CATCH_ALL()
}

}  // namespace orvel::ui
