// Dialogs built in code: the derived dialog makes its controls (each with
// its numeric control id) in CreateControls; OnInitDialog follows. OK and
// Cancel (Enter and Escape included) reach OnOK and OnCancel, which end the
// dialog unless a derived dialog decides otherwise. Enter clicks the default
// button, or is OK when there is none. A dialog embedded in another dialog
// (a page of it) leaves Escape, and Enter when it has no default button of
// its own, to the dialog around it, as the desktop's dialog manager does.
#pragma once

#include <QtWidgets/QDialog>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Window.h"

namespace orvel::ui {

class ORVEL_EXPORT Dialog : public WindowOf<QDialog> {
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    // A modeless dialog embedded in `parent` as a child widget, hidden.
    bool Create(QWidget* parent);
    // A modal top-level dialog; returns the code given to EndDialog.
    int DoModal();
    void EndDialog(int result);

    QWidget* GetDlgItem(int id) const { return FindControl(this, id); }

protected:
    virtual void CreateControls() {}
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(kIdOk); }
    virtual void OnCancel() { EndDialog(kIdCancel); }

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Initialise();
    bool m_bInitialised = false;
};

}  // namespace orvel::ui
