/*
 * Builds the menu bar, the toolbar, the list context menus and the tray menu from the actions of a
 * CommandTable, so a command appears and is enabled the same way wherever it shows. Each menu made
 * here connects aboutToShow to CommandTable::update, so enable states are refreshed just before it
 * opens. The bar and toolbar add the table's actions themselves, while context menus use aliases
 * made by make_alias with their own text.
 */
#include "ui/main_menus.h"

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QToolBar>
#include <QToolButton>

#include "app/window_ids.h"
#include "ui/command_table.h"

namespace tovr::ui {

namespace {

namespace c = app::command;

// Each menu asks the enable rules as it opens.
QMenu* watched(QMenu* menu, CommandTable& commands) {
  // The table's update slot runs every time this menu opens, so its items follow the current
  // command state.
  QObject::connect(menu, &QMenu::aboutToShow, &commands, &CommandTable::update);
  return menu;
}
QMenu* bar_menu(QMenuBar& bar, const QString& title, CommandTable& commands) {
  return watched(bar.addMenu(title), commands);
}
QMenu* sub_menu(QMenu* parent, const QString& title, CommandTable& commands) {
  return watched(parent->addMenu(title), commands);
}
QMenu* popup_menu(QWidget* parent, CommandTable& commands) {
  return watched(new QMenu(parent), commands);
}

void add(QMenu* menu, CommandTable& commands, int id) { menu->addAction(commands.action(id)); }

// The alias is made with the menu as its parent, and the text is specific to this menu.
void add_alias(QMenu* menu, CommandTable& commands, int id, const QString& text) {
  menu->addAction(commands.make_alias(id, text, menu));
}

}  // namespace

void fill_menu_bar(QMenuBar& bar, CommandTable& commands) {
  QMenu* file = bar_menu(bar, QObject::tr("&File"), commands);
  QMenu* new_menu = sub_menu(file, QObject::tr("&New"), commands);
  add(new_menu, commands, c::kNewType);
  add(new_menu, commands, c::kNewRecord);
  file->addSeparator();
  add(file, commands, c::kLock);
  file->addSeparator();
  add(file, commands, c::kSearch);
  file->addSeparator();
  add(sub_menu(file, QObject::tr("&Import"), commands), commands, c::kImportCsv);
  add(sub_menu(file, QObject::tr("&Export"), commands), commands, c::kExportCsv);
  file->addSeparator();
  add(file, commands, c::kClose);
  add(file, commands, c::kExit);

  QMenu* edit = bar_menu(bar, QObject::tr("&Edit"), commands);
  add(edit, commands, c::kDuplicateType);
  add(edit, commands, c::kEditType);
  add(edit, commands, c::kDeleteType);
  edit->addSeparator();
  add(edit, commands, c::kDuplicateRecord);
  add(edit, commands, c::kEditRecord);
  add(edit, commands, c::kDeleteRecord);

  QMenu* tools = bar_menu(bar, QObject::tr("&Tools"), commands);
  QMenu* sync = sub_menu(tools, QObject::tr("&Sync"), commands);
  add(sync, commands, c::kSyncWithServer);
  add(sync, commands, c::kSyncWithDevice);
  sync->addSeparator();
  add(sync, commands, c::kAutoSync);
  QMenu* account = sub_menu(tools, QObject::tr("&Account"), commands);
  add(account, commands, c::kSignIn);
  account->addSeparator();
  add(account, commands, c::kSignOff);
  add(tools, commands, c::kEraseAllData);
  tools->addSeparator();
  add(tools, commands, c::kPasswordAssistant);
  add(tools, commands, c::kPreferences);

  QMenu* help = bar_menu(bar, QObject::tr("&Help"), commands);
  for (int id : {c::kHomePage, c::kFaq, c::kLicense, c::kTermsOfService, c::kUserGuide, c::kSupport,
                 c::kContact})
    add(help, commands, id);
  help->addSeparator();
  add(help, commands, c::kAbout);
}

void fill_toolbar(QToolBar& toolbar, CommandTable& commands, QWidget* search_box) {
  // The toolbar is fixed in place, and disabling its view action stops the user from hiding it.
  toolbar.setMovable(false);
  toolbar.setFloatable(false);
  toolbar.setIconSize(QSize(24, 24));
  toolbar.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar.toggleViewAction()->setEnabled(false);
  const std::pair<int, QString> labelled[] = {{c::kNewRecord, QObject::tr("New")},
                                              {c::kSyncWithServer, QObject::tr("Sync")},
                                              {c::kLock, QObject::tr("Lock")}};
  // The short icon texts are set on the shared actions, so they apply everywhere those actions
  // show icon text.
  for (const auto& [id, label] : labelled) commands.action(id)->setIconText(label);
  auto add_button = [&](int id, bool labelled_button) {
    QAction* action = commands.action(id);
    toolbar.addAction(action);
    // The button takes the action's icon text as its accessible name. If the widget is not a
    // QToolButton it is left as it is; unlabelled buttons show only the icon, overriding the
    // toolbar's text-beside-icon style.
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(action));
    if (!button) return;
    button->setAccessibleName(action->iconText());
    if (!labelled_button) button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  };
  add_button(c::kNewRecord, true);
  toolbar.addSeparator();
  add_button(c::kSyncWithServer, true);
  add_button(c::kLock, true);
  toolbar.addSeparator();
  add_button(c::kPreferences, false);
  toolbar.addSeparator();
  add_button(c::kAbout, false);
  // The expanding spacer pushes the search box to the right end of the toolbar.
  auto* spacer = new QWidget(&toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar.addWidget(spacer);
  toolbar.addWidget(search_box);
}

namespace {

// A list's context menu: New, Duplicate, separator, Edit, Delete.
QMenu* make_context_menu(CommandTable& commands, QWidget* parent,
                         const std::pair<int, QString> (&items)[4]) {
  QMenu* menu = popup_menu(parent, commands);
  // The item list always has four entries, and a separator goes in before the third one.
  for (int i = 0; i < 4; ++i) {
    if (i == 2) menu->addSeparator();
    add_alias(menu, commands, items[i].first, items[i].second);
  }
  return menu;
}

}  // namespace

QMenu* make_type_context_menu(CommandTable& commands, QWidget* parent) {
  return make_context_menu(commands, parent,
                           {{c::kNewType, QObject::tr("&New Type")},
                            {c::kDuplicateType, QObject::tr("&Duplicate Type")},
                            {c::kEditType, QObject::tr("&Edit")},
                            {c::kDeleteType, QObject::tr("&Delete")}});
}

QMenu* make_record_context_menu(CommandTable& commands, QWidget* parent) {
  return make_context_menu(commands, parent,
                           {{c::kNewRecord, QObject::tr("&New Record")},
                            {c::kDuplicateRecord, QObject::tr("&Duplicate Record")},
                            {c::kEditRecord, QObject::tr("&Edit")},
                            {c::kDeleteRecord, QObject::tr("&Delete")}});
}

QMenu* make_tray_menu(CommandTable& commands, QWidget* parent) {
  QMenu* menu = popup_menu(parent, commands);
  add(menu, commands, c::kOpenFromTray);
  add(menu, commands, c::kTrayLock);
  menu->addSeparator();
  add(menu, commands, c::kTrayExit);
  // The open item is the default action, so the platform's menu shows it as the main choice.
  menu->setDefaultAction(commands.action(c::kOpenFromTray));
  return menu;
}

}  // namespace tovr::ui
