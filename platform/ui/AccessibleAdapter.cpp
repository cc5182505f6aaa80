/*
 * Gives Qt a tree of two levels for a registered widget: a list adapter over the model's root, and
 * an item adapter for each child once it is asked for. SetAccessibleRoot stores a maker per
 * widget; when Qt wants the widget's interface, Factory looks the maker up and wraps the root it
 * returns. Queries then run from Qt through an adapter to the model, which is read afresh instead
 * of being copied here. The widget can go before its adapters do, so both kinds hold it weakly and
 * check isValid before asking the model for content.
 */
#include "platform/ui/AccessibleAdapter.h"

#include <map>

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {

namespace {


using RootMaker = std::function<std::shared_ptr<IAccessibleElement>()>;

// Built on first use, so a registration made during static initialisation finds the map ready. It
// has no lock, as it belongs to the GUI thread.
std::map<const QObject*, RootMaker>& Makers()
{
    static std::map<const QObject*, RootMaker> makers;
    return makers;
}

QRect ToQRect(const Rect& r)
{
    // QRect's four-number constructor takes a corner and a size, not two corners, hence Width and
    // Height here.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

class RootAdapter;

// One child of the list. It is no QObject, so Qt cannot find or drop it through an object;
// RootAdapter registers it by id and deletes it by that id.
class ItemAdapter : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAdapter(std::shared_ptr<IAccessibleElement> element, QWidget* widget)
        : m_element(std::move(element)), m_widget(widget)
    {
    }

    bool isValid() const override { return m_widget && m_element->IsAvailable(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The parent is looked up through the widget, not stored, so an item holds no pointer to a
        // root adapter that may be gone.
        return m_widget ? QAccessible::queryAccessibleInterface(m_widget) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return ToQString(m_element->Name());
        if (t == QAccessible::Description)
            return ToQString(m_element->AutomationId());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? ToQRect(m_element->ScreenRect()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // An unavailable item reports the invalid flag alone, without asking the element whether
        // it is selected.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = m_element->IsSelected();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the result is a void pointer: with two base classes the action
        // part lies at another address than the object, and Qt would call through the wrong table
        // without it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Press selects the item alone; toggle adds it to or takes it from the selection.
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == pressAction())
            m_element->Select();
        else if (name == toggleAction())
            m_element->IsSelected() ? m_element->RemoveFromSelection() : m_element->AddToSelection();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const std::shared_ptr<IAccessibleElement>& Element() const { return m_element; }

private:
    std::shared_ptr<IAccessibleElement> m_element;
    // Turns null when the widget is destroyed, which makes isValid false even while the shared
    // element lives on.
    QPointer<QWidget> m_widget;
};

// The widget's own adapter. It makes item adapters on demand and remembers their ids, so that a
// repeated question about one element gets the same interface back.
class RootAdapter : public QAccessibleInterface {
public:
    RootAdapter(QWidget* widget, std::shared_ptr<IAccessibleElement> root) : m_widget(widget), m_root(std::move(root)) {}
    ~RootAdapter() override
    {
        // The items have no QObject whose end would clear them from Qt's cache, so they are
        // deleted here; otherwise they would stay registered after their root.
        for (const auto& [key, id] : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return m_widget && m_root->IsAvailable(); }
    QObject* object() const override { return m_widget; }
    QWindow* window() const override { return m_widget ? m_widget->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        if (!m_widget || !m_widget->parentWidget())
            return nullptr;
        return QAccessible::queryAccessibleInterface(m_widget->parentWidget());
    }
    int childCount() const override { return isValid() ? int(m_root->Children().size()) : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (!isValid() || index < 0)
            return nullptr;
        const auto children = m_root->Children();
        // The children are fetched anew, so an index from an earlier count may be too large by
        // now: with 3 children left, index 2 gives an adapter and index 3 gives null.
        return index < int(children.size()) ? Adapter(children[std::size_t(index)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!isValid() || !child || child->role() != QAccessible::ListItem)
            return -1;
        const auto* item = static_cast<const ItemAdapter*>(child);
        const auto children = m_root->Children();
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->Identity() == item->Element()->Identity())
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!isValid())
            return nullptr;
        // Qt passes screen coordinates to childAt, which is what ElementFromPoint expects, so no
        // mapping to the widget is needed.
        const auto element = m_root->ElementFromPoint(Point{x, y});
        return element ? Adapter(element) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return ToQString(m_root->Name());
        if (t == QAccessible::Description)
            return ToQString(m_root->AutomationId());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? ToQRect(m_root->ScreenRect()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invalid = !isValid();
        s.multiSelectable = true;
        s.focusable = true;
        return s;
    }
    // The selected items, in the model's order.
    std::vector<std::shared_ptr<IAccessibleElement>> Selected() const
    {
        std::vector<std::shared_ptr<IAccessibleElement>> out;
        if (!isValid())
            return out;
        for (const auto& element : m_root->Children())
            if (element->IsSelected())
                out.push_back(element);
        return out;
    }

private:
    // One adapter per element for the life of this root; Qt's cache owns it.
    QAccessibleInterface* Adapter(const std::shared_ptr<IAccessibleElement>& element) const
    {
        const auto found = m_items.find(element->Identity());
        if (found != m_items.end()) {
            // Qt's cache has the last word: a remembered id may no longer lead to an interface.
            // Its entry is then dropped and a new adapter made below.
            if (auto* existing = QAccessible::accessibleInterface(found->second))
                return existing;
            m_items.erase(found);
        }
        auto* adapter = new ItemAdapter(element, m_widget);
        // Registering hands the adapter to Qt's cache; only the id is kept here, so nothing else
        // in this class may delete the pointer.
        m_items[element->Identity()] = QAccessible::registerAccessibleInterface(adapter);
        return adapter;
    }

    QPointer<QWidget> m_widget;
    std::shared_ptr<IAccessibleElement> m_root;
    // Element identity to the id in Qt's cache. Mutable because Qt's const queries, child and
    // childAt, fill it as they go.
    mutable std::map<const void*, QAccessible::Id> m_items;
};

// Qt may ask this for objects of many kinds. A null answer means the object is not handled here,
// and Qt goes on to its other ways of finding an interface.
QAccessibleInterface* Factory(const QString&, QObject* object)
{
    try {
        const auto found = Makers().find(object);
        if (found == Makers().end() || !found->second)
            return nullptr;
        auto root = found->second();
        if (!root)
            return nullptr;
        // The cast holds because SetAccessibleRoot, the one place that adds keys, takes a QWidget.
        return new RootAdapter(static_cast<QWidget*>(object), std::move(root));
    }
    ORVEL_CATCH_ALL(nullptr)
}

}  // namespace

void SetAccessibleRoot(QWidget* widget, std::function<std::shared_ptr<IAccessibleElement>()> makeRoot)
{
    if (!widget)
        return;
    // The static's initialiser runs once, so the factory is installed a single time however many
    // widgets register.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    if (!makeRoot) {
        Makers().erase(widget);
        return;
    }
    // Connected only when the widget has no entry yet, so replacing a maker adds no further
    // connection. The entry must go with the widget, or a later object at the same address would
    // be given its maker.
    if (Makers().find(widget) == Makers().end())
        QObject::connect(widget, &QObject::destroyed, [widget] { Makers().erase(widget); });
    Makers()[widget] = std::move(makeRoot);
}

}  // namespace orvel::ui
