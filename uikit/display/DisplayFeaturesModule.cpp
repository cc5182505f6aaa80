/*
 * Looks a picture up by number in the Qt resources and decodes it on each call, so callers keep
 * the result; a missing id and undecodable bytes both give a null image.
 */
#include "uikit/display/DisplayFeaturesModule.h"

#include <QtCore/QFile>

#include "platform/ui/ImageDecode.h"

namespace orvel::display {

QImage LoadDisplayPicture(unsigned id)
{
    QFile file(QStringLiteral(":/orvel/OrvelDisplayFeatures/PNG/") + QString::number(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!orvel::ui::DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                                image))
        return {};
    return image;
}

}  // namespace orvel::display
