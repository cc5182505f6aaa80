/*
 * Binds keys to command ids on a frame window through Qt shortcuts. Add stores each binding under
 * a normalised spelling; a key press and a call to Activate both end in Run, which asks the gate,
 * then the command's state, and only then executes it through the router.
 */
#include "platform/ui/Accelerators.h"

#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"

namespace orvel::ui {
namespace {

// One spelling per key, whatever the caller wrote.
std::string Normalised(const std::string& keys)
{
    const auto sequence = QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
    // Only a single key combination is accepted: "ctrl+s" becomes "Ctrl+S", while "Ctrl+K, Ctrl+C"
    // counts two and gives an empty string, as does unreadable text.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return {};
    return sequence.toString(QKeySequence::PortableText).toStdString();
}

}  // namespace

FrameAccelerators::FrameAccelerators(QWidget* frame, CommandRouter& router) : m_pFrame(frame), m_router(router) {}

FrameAccelerators::~FrameAccelerators()
{
    // The shortcuts' handlers hold `this`, so they must not outlive this object, even when the
    // frame does.
    for (auto& [keys, entry] : m_keys)
        delete entry.second;
}

bool FrameAccelerators::Add(const std::string& keys, unsigned commandId)
{
    const auto normalised = Normalised(keys);
    // A key that is already bound keeps its first command, and the second Add returns false.
    if (normalised.empty() || m_keys.count(normalised) || !m_pFrame)
        return false;
    auto* shortcut = new QShortcut(QKeySequence::fromString(QString::fromStdString(normalised), QKeySequence::PortableText),
                                   m_pFrame);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [this, commandId] { Run(commandId); });
    m_keys[normalised] = {commandId, shortcut};
    return true;
}

bool FrameAccelerators::Activate(const std::string& keys)
{
    const auto it = m_keys.find(Normalised(keys));
    // Unusable keys normalise to an empty string, which Add never stores, so they are simply not
    // found.
    return it != m_keys.end() && Run(it->second.first);
}

bool FrameAccelerators::Run(unsigned commandId)
{
    try {
        // Without a gate the command's own state alone decides.
        if (m_gate && !m_gate())
            return false;
        // As on the ribbon, a key runs only a command that is enabled now.
        if (!m_router.QueryState(commandId).enabled)
            return false;
        return m_router.Execute(commandId);
    }
    ORVEL_CATCH_ALL(false)
}

}  // namespace orvel::ui
