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

QMenu* add_menu(QWidget* owner, QMenu* parent_menu, QMenuBar* bar, const QString& title,
                CommandTable& commands) {
  QMenu* menu = bar ? bar->addMenu(title) : parent_menu ? parent_menu->addMenu(title)
                                                        : new QMenu(title, owner);
  QObject::connect(menu, &QMenu::aboutToShow, &commands, &CommandTable::update);
  return menu;
}

void add(QMenu* menu, CommandTable& commands, int id) { menu->addAction(commands.action(id)); }

void add_alias(QMenu* menu, CommandTable& commands, int id, const QString& text) {
  menu->addAction(commands.make_alias(id, text, menu));
}

}  // namespace

void fill_menu_bar(QMenuBar& bar, CommandTable& commands) {
  QMenu* file = add_menu(nullptr, nullptr, &bar, QObject::tr("&File"), commands);
  QMenu* new_menu = add_menu(nullptr, file, nullptr, QObject::tr("&New"), commands);
  add(new_menu, commands, c::kNewType);
  add(new_menu, commands, c::kNewRecord);
  file->addSeparator();
  add(file, commands, c::kLock);
  file->addSeparator();
  add(file, commands, c::kSearch);
  file->addSeparator();
  add(add_menu(nullptr, file, nullptr, QObject::tr("&Import"), commands), commands, c::kImportCsv);
  add(add_menu(nullptr, file, nullptr, QObject::tr("&Export"), commands), commands, c::kExportCsv);
  file->addSeparator();
  add(file, commands, c::kClose);
  add(file, commands, c::kExit);

  QMenu* edit = add_menu(nullptr, nullptr, &bar, QObject::tr("&Edit"), commands);
  add(edit, commands, c::kDuplicateType);
  add(edit, commands, c::kEditType);
  add(edit, commands, c::kDeleteType);
  edit->addSeparator();
  add(edit, commands, c::kDuplicateRecord);
  add(edit, commands, c::kEditRecord);
  add(edit, commands, c::kDeleteRecord);

  QMenu* tools = add_menu(nullptr, nullptr, &bar, QObject::tr("&Tools"), commands);
  QMenu* sync = add_menu(nullptr, tools, nullptr, QObject::tr("&Sync"), commands);
  add(sync, commands, c::kSyncWithServer);
  add(sync, commands, c::kSyncWithDevice);
  sync->addSeparator();
  add(sync, commands, c::kAutoSync);
  QMenu* account = add_menu(nullptr, tools, nullptr, QObject::tr("&Account"), commands);
  add(account, commands, c::kSignIn);
  account->addSeparator();
  add(account, commands, c::kSignOff);
  add(tools, commands, c::kEraseAllData);
  tools->addSeparator();
  add(tools, commands, c::kPasswordAssistant);
  add(tools, commands, c::kPreferences);

  QMenu* help = add_menu(nullptr, nullptr, &bar, QObject::tr("&Help"), commands);
  for (int id : {c::kHomePage, c::kFaq, c::kLicense, c::kTermsOfService, c::kUserGuide,
                 c::kSupport, c::kContact})
    add(help, commands, id);
  help->addSeparator();
  add(help, commands, c::kAbout);
}

void fill_toolbar(QToolBar& toolbar, CommandTable& commands, QWidget* search_box) {
  toolbar.setMovable(false);
  toolbar.setFloatable(false);
  toolbar.setIconSize(QSize(24, 24));
  toolbar.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar.toggleViewAction()->setEnabled(false);
  const std::pair<int, QString> labelled[] = {{c::kNewRecord, QObject::tr("New")},
                                              {c::kSyncWithServer, QObject::tr("Sync")},
                                              {c::kLock, QObject::tr("Lock")}};
  for (const auto& [id, label] : labelled) commands.action(id)->setIconText(label);
  auto add_button = [&](int id, bool labelled_button) {
    QAction* action = commands.action(id);
    toolbar.addAction(action);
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
  auto* spacer = new QWidget(&toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar.addWidget(spacer);
  toolbar.addWidget(search_box);
}

QMenu* make_type_context_menu(CommandTable& commands, QWidget* parent) {
  QMenu* menu = add_menu(parent, nullptr, nullptr, QString(), commands);
  add_alias(menu, commands, c::kNewType, QObject::tr("&New Type"));
  add_alias(menu, commands, c::kDuplicateType, QObject::tr("&Duplicate Type"));
  menu->addSeparator();
  add_alias(menu, commands, c::kEditType, QObject::tr("&Edit"));
  add_alias(menu, commands, c::kDeleteType, QObject::tr("&Delete"));
  return menu;
}

QMenu* make_record_context_menu(CommandTable& commands, QWidget* parent) {
  QMenu* menu = add_menu(parent, nullptr, nullptr, QString(), commands);
  add_alias(menu, commands, c::kNewRecord, QObject::tr("&New Record"));
  add_alias(menu, commands, c::kDuplicateRecord, QObject::tr("&Duplicate Record"));
  menu->addSeparator();
  add_alias(menu, commands, c::kEditRecord, QObject::tr("&Edit"));
  add_alias(menu, commands, c::kDeleteRecord, QObject::tr("&Delete"));
  return menu;
}

QMenu* make_tray_menu(CommandTable& commands, QWidget* parent) {
  QMenu* menu = add_menu(parent, nullptr, nullptr, QString(), commands);
  add(menu, commands, c::kOpenFromTray);
  add(menu, commands, c::kTrayLock);
  menu->addSeparator();
  add(menu, commands, c::kTrayExit);
  menu->setDefaultAction(commands.action(c::kOpenFromTray));
  return menu;
}

}  // namespace tovr::ui
