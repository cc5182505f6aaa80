// The About box's first page: logo, product and version, build, and two
// lines about the product; its button leads to the licence agreement.
#pragma once

#include <string>

#include <QtWidgets/QLabel>

#include "uikit/mfcext/CBasePageDlg.h"
#include "uikit/mfcext/CHoverButton.h"

class CAboutInfoDlg : public CBasePageDlg {
public:
    explicit CAboutInfoDlg(float dpi, QWidget* parent = nullptr);
    ~CAboutInfoDlg() override;

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // The first two dot-separated parts of a version ("10.0.5.123" gives "10.0").
    static std::wstring ShortVersion(const std::wstring& version);

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetupVersionAndBuildControls();
    void ApplyDpi();
    void CentreLogo();

    float m_fDpi;
    QLabel m_staticProduct;
    QLabel m_staticBuild;
    QLabel m_staticInfo;
    QLabel m_staticCopyright;
    QLabel m_staticLogo;
    CHoverButton m_btnEula;
};
