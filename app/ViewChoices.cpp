/*
 * Turns the rows of kChoiceRows into a menu of actions and keeps each choice as text in the user's
 * settings. Building the menu ties every action to a handler that saves the row's value, if it has
 * a key, and then calls the caller's function with the row's command. No choice is held in memory
 * here: checks, switches and ChoiceValue all read the settings, falling back on kChoiceDefaults.
 * An event filter keeps a text area from swallowing the menu's keys.
 */
#include "app/ViewChoices.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>
#include <QWidget>

#include <map>
#include <string>

namespace nebulo {

namespace {

QSettings Settings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "nebulo", "nebulo"); }

// A key that the table lacks, such as kManualLowKey, gives a null string, which callers see as
// empty text.
QString DefaultOf(const char* key)
{
    for (const TChoiceDefault& entry : kChoiceDefaults)
        if (std::string(entry.key) == key) return QString::fromUtf8(entry.value);
    return {};
}

// Refuses a text area's claim on the keys of a menu's actions, so that they reach the actions.
class TMenuKeys : public QObject {
public:
    TMenuKeys(QObject* parent, const QMenu& menu) : QObject(parent), menu_(menu) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt sends ShortcutOverride ahead of the key press itself. A text area that accepts it
        // gets the key as typing and no shortcut runs.
        if (event->type() != QEvent::ShortcutOverride) return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (!Holds(menu_, pressed)) return false;
        // Both steps are needed: the ignored event tells Qt that nobody claims the key, and true
        // keeps the editor from seeing the event and accepting it.
        event->ignore();
        return true;
    }

    // A menu lists only its direct actions, so the search descends into submenus; without that
    // "Ctrl+1" under "Levels" would not be found.
    static bool Holds(const QMenu& menu, const QKeySequence& pressed)
    {
        for (const QAction* action : menu.actions()) {
            if (action->menu() != nullptr && Holds(*action->menu(), pressed)) return true;
            for (const QKeySequence& key : action->shortcuts())
                if (key == pressed) return true;
        }
        return false;
    }

private:
    // Held by reference and read at each key, so the menu must live as long as the filter, which
    // belongs to the editor.
    const QMenu& menu_;
};

} // namespace

void PassMenuKeys(QWidget& editor, const QMenu& menu) { editor.installEventFilter(new TMenuKeys(&editor, menu)); }

QString ChoiceValue(const char* key) { return Settings().value(QString::fromUtf8(key), DefaultOf(key)).toString(); }

void SetChoice(const char* key, const QString& value) { Settings().setValue(QString::fromUtf8(key), value); }

void ResetChoices()
{
    QSettings settings = Settings();
    // Removing the entry makes DefaultOf answer for it. Keys outside the table, such as the manual
    // levels, stay saved.
    for (const TChoiceDefault& entry : kChoiceDefaults) settings.remove(QString::fromUtf8(entry.key));
}

QMenu* MakeViewMenu(QWidget& window, std::function<void(TChoiceCommand)> run)
{
    auto* menu = new QMenu(&window);
    std::map<std::string, QActionGroup*> groups;
    std::vector<std::pair<QAction*, const TChoiceRow*>> checkable;
    std::map<std::string, QMenu*> submenus;
    for (const TChoiceRow& row : kChoiceRows) {
        if (row.title == nullptr) {
            menu->addSeparator();
            continue;
        }
        QMenu* into = menu;
        if (row.submenu != nullptr) {
            QMenu*& submenu = submenus[row.submenu];
            if (submenu == nullptr) submenu = menu->addMenu(QString::fromUtf8(row.submenu));
            into = submenu;
        }
        auto* action = new QAction(QString::fromUtf8(row.title), &window);
        QList<QKeySequence> keys;
        if (*row.shortcut != '\0') keys.push_back(QKeySequence(QString::fromUtf8(row.shortcut)));
        for (const auto& extra : kExtraKeys)
            if (extra.command == row.command) keys.push_back(QKeySequence(QString::fromUtf8(extra.shortcut)));
        // setShortcuts replaces the whole list, so the row's own key and the extra ones are
        // gathered first: "Zoom in" gets "+", "=" and "Ctrl++".
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        if (row.checkable) {
            action->setCheckable(true);
            QActionGroup*& group = groups[row.key];
            if (row.otherValue != nullptr) {
                // A switch: checked or not by itself.
            } else if (!group) {
                group = new QActionGroup(&window);
                // The optional policy allows a group with nothing checked: a saved zoom of "2"
                // matches neither "fit" nor "1".
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            }
            if (group) group->addAction(action);
            checkable.emplace_back(action, &row);
        }
        // The row is captured by reference, which stays valid because kChoiceRows has static
        // storage.
        QObject::connect(action, &QAction::triggered, &window, [run, &row] {
            if (row.command == TChoiceCommand::Reset) ResetChoices();
            if (row.key != nullptr) {
                // The saved value decides, not the action's check, which Qt has already toggled by
                // now and which is refreshed only when the menu opens.
                const bool switchOff = row.otherValue != nullptr && ChoiceValue(row.key) == QString::fromUtf8(row.value);
                SetChoice(row.key, QString::fromUtf8(switchOff ? row.otherValue : row.value));
            }
            run(row.command);
        });
        window.addAction(action);
        into->addAction(action);
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [checkable] {
        for (const auto& [action, row] : checkable) action->setChecked(ChoiceValue(row->key) == QString::fromUtf8(row->value));
    });
    return menu;
}

} // namespace nebulo
