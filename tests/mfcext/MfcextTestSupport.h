// A program built on the application base, its settings, and a window that
// records what is sent to it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "platform/ui/Window.h"
#include "uikit/mfcext/COrvelWinApp.h"

namespace orvel::test {

// Settings kept in plain public fields, so a test can preset them or read back what the
// application stored.
class TestSettings : public COrvelBaseSettings {
public:
    std::wstring GetLanguage() const override { return language; }
    void SetLanguage(const std::wstring& value) override { language = value; }
    int GetLoggingLevel() const override { return level; }
    void SetLoggingLevel(int value) override { level = value; }
    std::wstring GetAppDataSubfolder() const override { return L"\\Korvan\\OrvelTeacher\\"; }

    std::wstring language = L"En";
    int level = 1;
};

class TestApp : public COrvelWinApp {
public:
    using COrvelWinApp::FindPrevInstance;

    std::shared_ptr<COrvelBaseSettings> GetApplicationSettings() const override { return m_spSettings; }

    std::shared_ptr<TestSettings> settings = std::make_shared<TestSettings>();
    // With false, InitSettings fails and GetApplicationSettings stays null, which plays an
    // application that could not create its settings.
    bool settingsCreated = true;

protected:
    bool InitSettings() override
    {
        // Until this runs, GetApplicationSettings returns null, although `settings` exists from
        // the start.
        if (settingsCreated)
            m_spSettings = settings;
        return settingsCreated;
    }

private:
    std::shared_ptr<COrvelBaseSettings> m_spSettings;
};

// Records every sent message as (message, wParam).
class SentRecorder : public ui::Window {
public:
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        // The third parameter is dropped, so tests can compare only the message and wParam.
        sent.emplace_back(message, wParam);
        return 0;
    }
    std::vector<std::pair<unsigned, std::uintptr_t>> sent;
};

inline QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    // Magenta marks pixels the widget left unpainted. render() draws straight into the image, so
    // the widget need not be shown.
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

}  // namespace orvel::test
