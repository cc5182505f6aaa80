// Internal to the layer: the live windows by id.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "platform/ui/Messages.h"

namespace orvel::ui::detail {

struct WindowEntry {
    MessageTarget* target = nullptr;
    QObject* receiver = nullptr;  // gets the posted events; deleted with the target
    QPointer<QWidget> widget;
};

// The entry of a live window; false when it is gone. GUI thread.
bool LookUp(WindowId id, WindowEntry& entry);
void SetWidget(WindowId id, QWidget* widget);

}  // namespace orvel::ui::detail
