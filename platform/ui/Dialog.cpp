#include "platform/ui/Dialog.h"

#include "platform/log/OrvelLogger.h"

namespace orvel::ui {

Dialog::Dialog(QWidget* parent) : WindowOf<QDialog>(parent) {}

Dialog::~Dialog() = default;

bool Dialog::Initialise()
{
    if (m_bInitialised)
        return true;
    m_bInitialised = true;
    CreateControls();
    return OnInitDialog();
}

bool Dialog::Create(QWidget* parent)
{
    try {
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

}  // namespace orvel::ui
