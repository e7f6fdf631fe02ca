/*
 * Builds one QAction for each command definition, adds it to the window so shortcuts work even
 * with the menu bar hidden, and keeps an entry per id holding the action, its tooltip, its handler
 * and its aliases. An action is enabled only when app::command_status allows it for the current
 * state and a handler is set. This is applied on a 250 ms timer, whenever a handler or an alias is
 * added, and again just before a command runs. Aliases follow their command's enabled state, and
 * triggering any of them ends in run(id).
 */
#include "ui/command_table.h"

#include <QKeySequence>
#include <QPointer>
#include <QWidget>

#include "app/window_ids.h"
#include "ui/artwork.h"

namespace tovr::ui {

namespace {

namespace c = app::command;

// How often the rules are looked at while nothing opens a menu: quick enough that a toolbar
// button follows a sync starting or a selection moving without a visible delay.
constexpr int kIdleUpdateMs = 250;

// One row of the table: the first key is the one shown in the tooltip, and only kAutoSync is
// checkable.
struct CommandDef {
  int id;
  const char* text;
  std::vector<QKeySequence> keys;
  const char* picture;  // :/icons/actions/NAME.svg, or null
  const char* tooltip;  // the tooltip of its toolbar button, or null
  bool checkable = false;
};

QKeySequence ctrl(Qt::Key key) { return QKeySequence(Qt::CTRL | key); }

// Texts are only marked for translation here; tr() in the constructor translates them. The two CSV
// commands share their text and differ only by id, and kNewRecord has two shortcuts.
std::vector<CommandDef> command_defs() {
  return {
      {c::kNewType, QT_TR_NOOP("&Type..."), {ctrl(Qt::Key_T)}, "new-type", "Add New Type"},
      {c::kNewRecord,
       QT_TR_NOOP("&Record..."),
       {ctrl(Qt::Key_R), ctrl(Qt::Key_N)},
       "new-record",
       "Add New Record"},
      {c::kLock, QT_TR_NOOP("&Lock..."), {ctrl(Qt::Key_L)}, "lock", "Lock Data"},
      {c::kSyncWithServer, QT_TR_NOOP("&Server"), {ctrl(Qt::Key_S)}, "sync", "Sync with Server"},
      {c::kSyncWithDevice,
       QT_TR_NOOP("&Other Device"),
       {},
       "sync-device",
       "Sync with Other Device"},
      {c::kAutoSync,
       QT_TR_NOOP("&Sync Automatically"),
       {},
       nullptr,
       "Sync with the server whenever something changed",
       true},
      {c::kSignIn, QT_TR_NOOP("Sign &In"), {}, "sign-in", "Sign in to your account"},
      {c::kSignOff, QT_TR_NOOP("Sign &Off"), {}, "sign-off", "Sign off from your account"},
      {c::kEraseAllData,
       QT_TR_NOOP("&Erase All Data"),
       {},
       "erase",
       "Erase every data of Tovrin Wallet on this computer"},
      {c::kPreferences, QT_TR_NOOP("&Preferences..."), {}, "preferences", "System Preferences"},
      {c::kFaq,
       QT_TR_NOOP("&FAQ"),
       {QKeySequence(Qt::Key_F1)},
       "help",
       "Frequently asked questions"},
      {c::kLicense, QT_TR_NOOP("&License Agreement"), {}, "license", nullptr},
      {c::kUserGuide, QT_TR_NOOP("&User Guide"), {}, "user-guide", nullptr},
      {c::kAbout, QT_TR_NOOP("&About Tovrin Wallet"), {}, "about", "About Tovrin Wallet"},
      {c::kEditType, QT_TR_NOOP("Edit Type"), {}, "edit", "Edit the selected type"},
      {c::kDeleteType, QT_TR_NOOP("Delete Type"), {}, "delete", "Delete the selected type"},
      {c::kEditRecord, QT_TR_NOOP("Edit Record"), {}, "edit", "Edit the selected record"},
      {c::kDeleteRecord, QT_TR_NOOP("Delete Record"), {}, "delete", "Delete the selected record"},
      {c::kSearch, QT_TR_NOOP("&Search"), {ctrl(Qt::Key_F)}, "search", "Search the records"},
      {c::kHomePage, QT_TR_NOOP("&Home Page"), {}, "home-page", nullptr},
      {c::kTermsOfService, QT_TR_NOOP("&Terms of Service"), {}, "terms", nullptr},
      {c::kSupport, QT_TR_NOOP("&Support"), {}, "support", nullptr},
      {c::kContact, QT_TR_NOOP("&Contact"), {}, "contact", nullptr},
      {c::kDuplicateType,
       QT_TR_NOOP("&Duplicate Type"),
       {},
       "duplicate",
       "Make a copy of the selected type"},
      {c::kDuplicateRecord,
       QT_TR_NOOP("&Duplicate Record"),
       {},
       "duplicate",
       "Make a copy of the selected record"},
      {c::kImportCsv, QT_TR_NOOP("&Tovrin Wallet Unicode CSV..."), {}, "import", nullptr},
      {c::kExportCsv, QT_TR_NOOP("&Tovrin Wallet Unicode CSV..."), {}, "export", nullptr},
      {c::kFloatingWindow,
       QT_TR_NOOP("&Floating Window"),
       {ctrl(Qt::Key_P)},
       "floating",
       "Show the selected record in a floating window"},
      {c::kOpenFromTray, QT_TR_NOOP("&Open"), {}, "open", nullptr},
      {c::kPasswordAssistant,
       QT_TR_NOOP("Password &Assistant..."),
       {},
       "password-assistant",
       "Generate a strong password"},
      {c::kClose, QT_TR_NOOP("&Close"), {ctrl(Qt::Key_W)}, "close", "Close the window"},
      {c::kTrayLock, QT_TR_NOOP("&Lock"), {}, "lock", nullptr},
      {c::kTrayExit, QT_TR_NOOP("&Exit"), {}, "exit", nullptr},
      {c::kExit,
       QT_TR_NOOP("E&xit"),
       {QKeySequence(QKeySequence::Quit)},
       "exit",
       "Quit Tovrin Wallet"},
      {c::kNextPane, QT_TR_NOOP("Next Pane"), {QKeySequence(Qt::Key_F6)}, nullptr, nullptr},
      {c::kPreviousPane,
       QT_TR_NOOP("Previous Pane"),
       {QKeySequence(Qt::SHIFT | Qt::Key_F6)},
       nullptr,
       nullptr},
  };
}

// The platform's display form of the key, as used in tooltips.
QString native_keys(const QKeySequence& key) { return key.toString(QKeySequence::NativeText); }

}  // namespace

CommandTable::CommandTable(QWidget* window, StateProvider state)
    : QObject(window), state_(std::move(state)) {
  for (const CommandDef& def : command_defs()) {
    auto* action = new QAction(tr(def.text), window);
    // The object name is "command" followed by the id, so each action can be found by name.
    action->setObjectName(QStringLiteral("command%1").arg(def.id));
    action->setData(def.id);
    if (!def.keys.empty()) {
      // A window shortcut works anywhere in the window that holds the action.
      action->setShortcuts(QList<QKeySequence>(def.keys.begin(), def.keys.end()));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (def.picture)
      action->setIcon(
          artwork_icon(QStringLiteral(":/icons/actions/%1.svg").arg(QLatin1String(def.picture))));
    action->setCheckable(def.checkable);
    Entry entry;
    entry.action = action;
    // The first shortcut is appended to the tooltip: the lock command shows "Lock Data (Ctrl+L)"
    // in the platform's notation.
    if (def.tooltip) {
      entry.tooltip = tr(def.tooltip);
      if (!def.keys.empty())
        entry.tooltip += QStringLiteral(" (%1)").arg(native_keys(def.keys.front()));
      action->setToolTip(entry.tooltip);
    }
    action->setEnabled(false);  // until a handler comes
    // The window holds every action, so that the accelerators work while the menu bar is hidden.
    window->addAction(action);
    const int id = def.id;
    // Triggering goes through run, which checks the state again before calling the handler.
    connect(action, &QAction::triggered, this, [this, id] { run(id); });
    entries_.emplace(id, std::move(entry));
  }
  // Polling keeps toolbar buttons current without waiting for a menu to open.
  idle_timer_.setInterval(kIdleUpdateMs);
  connect(&idle_timer_, &QTimer::timeout, this, &CommandTable::update);
  idle_timer_.start();
}

QAction* CommandTable::action(int id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.action;
}

// An alias shares the command's icon and id but has its own text and parent; it is never
// checkable, and an unknown id gives null.
QAction* CommandTable::make_alias(int id, const QString& text, QObject* parent) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  auto* alias = new QAction(it->second.action->icon(), text, parent);
  alias->setData(id);
  connect(alias, &QAction::triggered, this, [this, id] { run(id); });
  // An alias may go before the table does (a context menu's parent).
  connect(alias, &QObject::destroyed, this, [this, id, alias] {
    // Removes the dying alias by pointer so that apply never touches a deleted action.
    auto& aliases = entries_[id].aliases;
    aliases.erase(std::remove(aliases.begin(), aliases.end(), alias), aliases.end());
  });
  it->second.aliases.push_back(alias);
  // The new alias gets the current enabled state at once, instead of waiting for the next tick.
  apply(it->second, status(id));
  return alias;
}

QString CommandTable::tooltip(int id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? QString() : it->second.tooltip;
}

// An unknown id is ignored; an empty handler disables the command on the next apply.
void CommandTable::set_handler(int id, Handler handler) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.handler = std::move(handler);
  apply(it->second, status(id));
}

bool CommandTable::has_handler(int id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.handler;
}

// The rules decide first, and a command without a handler is then forced off.
app::CommandStatus CommandTable::status(int id) const {
  app::CommandStatus result = app::command_status(id, state_());
  if (!has_handler(id)) result.enabled = false;
  return result;
}

void CommandTable::apply(Entry& entry, const app::CommandStatus& status) {
  for (QAction* action : entry.aliases) action->setEnabled(status.enabled);
  entry.action->setEnabled(status.enabled);
  // Aliases get only the enabled state; the checked mark is set on the main action alone.
  if (entry.action->isCheckable()) entry.action->setChecked(status.checked);
}

void CommandTable::update() {
  // The state is read once per pass and shared by every entry.
  const app::CommandState state = state_();
  for (auto& [id, entry] : entries_) {
    app::CommandStatus result = app::command_status(id, state);
    if (!entry.handler) result.enabled = false;
    apply(entry, result);
  }
}

// Returns false for an unknown id, a missing handler, or a command the current state disables;
// true once the handler ran.
bool CommandTable::run(int id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.handler) return false;
  // The state may have changed since the actions were last updated (a sync just started).
  const app::CommandStatus now = status(id);
  apply(it->second, now);
  // A disabled command does nothing, even when its action was triggered just before the state
  // changed.
  if (!now.enabled) return false;
  // A handler may replace itself or the table's entries; run a copy.
  const Handler handler = it->second.handler;
  handler();
  return true;
}

}  // namespace tovr::ui
