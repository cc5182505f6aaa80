// What the frame-furniture tests share: a pane of one colour, rendering into
// an image, and the folder the pictures are saved in for a look.
#pragma once

#include <filesystem>
#include <string>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "platform/ui/Screens.h"

namespace orvel::test {

class ColourPane : public QWidget {
public:
    ColourPane(QColor colour, QWidget* parent = nullptr) : QWidget(parent), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

inline QImage RenderWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Saves a picture under the build folder's screenshots folder.
inline void SavePicture(const QImage& image, const std::string& name)
{
    const std::filesystem::path folder = ORVEL_SCREENSHOT_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    image.save(QString::fromStdString((folder / name).string()));
}

class ScopedDpi {
public:
    explicit ScopedDpi(float dpi) { ui::SetScreenSource(ui::ScriptedScreens::Single(1920, 1080, dpi)); }
    ~ScopedDpi() { ui::SetScreenSource(nullptr); }
};

}  // namespace orvel::test
