// Blank screens (feature 5), the application's attention command: the
// students' screens show an image or a text. The settings belong to the
// object and shape every message it builds after they were set.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "command/IOrvelFeatureBlankScreen.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureBlankScreen : public IOrvelFeatureBlankScreen,
                                 public COrvelFeatureBase,
                                 public std::enable_shared_from_this<COrvelFeatureBlankScreen> {
public:
    COrvelFeatureBlankScreen(const std::shared_ptr<ITeacherManager>& teacherManager,
                             const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    bool SetImage(const std::wstring& fileName) override;
    bool SetText(const std::wstring& text, const std::wstring& fontName, int fontSize, int textColor, int backColor,
                 BlankScreenTextAlign align, bool bold, bool underline, bool italic) override;

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    bool Stop() override;

protected:
    bool OnUsersAdded(const UserList& users) override;

private:
    std::recursive_mutex m_featureMutex;
    bool m_bTextMode = false;  // false: the image form
    std::wstring m_strImageFileName;
    std::wstring m_strText;
    std::wstring m_strFontName;
    int m_nFontSize = 0;
    int m_nTextColor = 0;
    int m_nBackColor = 0;
    BlankScreenTextAlign m_eTextAlign = BlankScreenTextAlign::eCenter;
    bool m_bBold = false;
    bool m_bUnderline = false;
    bool m_bItalic = false;
};
