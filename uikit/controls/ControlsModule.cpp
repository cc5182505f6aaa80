/*
 * Finds the library's icons in the Qt resources under one root folder.
 */
#include "uikit/controls/ControlsModule.h"

#include <QtCore/QFileInfo>

namespace orvel::controls {
namespace {

const QString kRoot = QStringLiteral(":/orvel/OrvelControls");

}  // namespace

bool ControlsModuleAvailable()
{
    return QFileInfo(kRoot + "/ICON").isDir();
}

QImage LoadControlsIcon(unsigned id)
{
    // The format is named because the resource path, such as ICON/4004, has no extension.
    return QImage(kRoot + "/ICON/" + QString::number(id), "PNG");
}

}  // namespace orvel::controls
