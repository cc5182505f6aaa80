// The frame's keyboard accelerators: a key (with its modifiers) gives a
// command id, run through the frame's command router like a click on the
// ribbon, and only while the command is enabled. A gate can hold them all
// back (while the backstage is open).
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Commands.h"

class QShortcut;
class QWidget;

namespace orvel::ui {

class ORVEL_EXPORT FrameAccelerators {
public:
    // Keys work anywhere in `frame`'s window.
    FrameAccelerators(QWidget* frame, CommandRouter& router);
    ~FrameAccelerators();
    FrameAccelerators(const FrameAccelerators&) = delete;
    FrameAccelerators& operator=(const FrameAccelerators&) = delete;

    // `keys` in the portable form ("Ctrl+Shift+K", "F5"); false when it names
    // no key or is taken already.
    bool Add(const std::string& keys, unsigned commandId);
    // While the gate says no, keys run nothing.
    void SetGate(std::function<bool()> allowed) { m_gate = std::move(allowed); }
    // What a key press does; false when held back, unknown or unhandled.
    bool Activate(const std::string& keys);

private:
    bool Run(unsigned commandId);

    QWidget* m_pFrame;
    CommandRouter& m_router;
    std::function<bool()> m_gate;
    std::map<std::string, std::pair<unsigned, QShortcut*>> m_keys;
};

}  // namespace orvel::ui
