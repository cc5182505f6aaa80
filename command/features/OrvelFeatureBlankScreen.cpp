/*
 * Blanks the students' screens with a picture or a formatted text. SetImage and SetText just
 * record what to show; GetCommandMessage turns the recorded form into a message when the teacher
 * manager asks for one. Run, Stop and OnUsersAdded pass this object to the base class, which keeps
 * the users and the state. One recursive mutex guards the settings, so a message does not mix
 * those of two calls. Set the content before Run: until then the image form with an empty name
 * applies.
 */
#include "command/features/OrvelFeatureBlankScreen.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

namespace {
constexpr char kClassName[] = "COrvelFeatureBlankScreen";
}

COrvelFeatureBlankScreen::COrvelFeatureBlankScreen(const std::shared_ptr<ITeacherManager>& teacherManager,
                                                   const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

bool COrvelFeatureBlankScreen::SetImage(const std::wstring& fileName)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        // Switches the form but leaves the text settings in place; they are not read again until
        // SetText sets the flag back.
        m_bTextMode = false;
        // Stored whole, even with a NUL inside. The cut is made when the message is built; there a
        // name without a NUL passes unchanged, because find gives npos and substr then takes
        // everything.
        m_strImageFileName = fileName;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlankScreen::SetText(const std::wstring& text, const std::wstring& fontName, int fontSize,
                                       int textColor, int backColor, BlankScreenTextAlign align, bool bold,
                                       bool underline, bool italic)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        m_bTextMode = true;
        m_strText = text;
        m_strFontName = fontName;
        m_nFontSize = fontSize;
        m_nTextColor = textColor;
        m_nBackColor = backColor;
        m_eTextAlign = align;
        m_bBold = bold;
        m_bUnderline = underline;
        m_bItalic = italic;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlankScreen::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // Run already owns this mutex when the teacher manager calls back on the same thread, so
        // the mutex has to be recursive; a plain one would deadlock here.
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        if (m_bTextMode) {
            auto blank = std::dynamic_pointer_cast<COrvelMessageBlankScreenText>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageBlankScreenText)));
            if (!blank) {
                orvel::log::Write(orvel::log::Error,
                                  "COrvelFeatureBlankScreen::GetCommandMessage - can't create command message.");
                return false;
            }
            blank->m_strText = m_strText;
            blank->m_strFontName = m_strFontName;
            blank->m_nFontSize = m_nFontSize;
            // The cast keeps the bits of a colour that is negative as an int: -16777216 goes out
            // as 0xFF000000.
            blank->m_nTextColor = static_cast<std::uint32_t>(m_nTextColor);
            blank->m_nBackColor = static_cast<std::uint32_t>(m_nBackColor);
            blank->m_bBold = m_bBold;
            blank->m_bUnderline = m_bUnderline;
            blank->m_bItalic = m_bItalic;
            blank->m_eTextAlign = m_eTextAlign;
            message = blank;
            return true;
        }
        auto blank = std::dynamic_pointer_cast<COrvelMessageBlankScreenImage>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageBlankScreenImage)));
        if (!blank) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFeatureBlankScreen::GetCommandMessage - can't create command message.");
            return false;
        }
        // The name as a C string would carry it: up to its first NUL.
        blank->m_strFileName = m_strImageFileName.substr(0, m_strImageFileName.find(L'\0'));
        message = blank;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureBlankScreen::GetFeatureId() const
{
    return eFeatureBlankScreen;
}

bool COrvelFeatureBlankScreen::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return RunCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlankScreen::Stop()
{
    try {
        // Waits for a Run in progress on another thread, so a stop cannot cut into a half-finished
        // start.
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StopCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlankScreen::OnUsersAdded(const UserList& users)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        // Joining students get a message built from the current settings, which may be newer than
        // those the run started with.
        return StartCommand(shared_from_this(), users);
    } ORVEL_CATCH_ALL(false)
}
