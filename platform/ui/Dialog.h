// Dialogs built in code: the derived dialog makes its controls (each with
// its numeric control id) in CreateControls; OnInitDialog follows. OK and
// Cancel (Enter and Escape included) reach OnOK and OnCancel, which end the
// dialog unless a derived dialog decides otherwise.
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

private:
    bool Initialise();
    bool m_bInitialised = false;
};

}  // namespace orvel::ui
