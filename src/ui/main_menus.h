#pragma once
// The menus of the main window, made from the command table (ui/command_table.h): the menu bar,
// the toolbar, the context menus of the Types and Records lists and the tray's menu. Each menu
// looks at the enable rules as it opens. GUI thread only.
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace tovr::ui {

class CommandTable;

/// Fills the menu bar: File, Edit, Tools and Help.
void fill_menu_bar(QMenuBar& bar, CommandTable& commands);
/// Fills the toolbar: New, Sync and Lock with their texts beside the pictures, Preferences and
/// About with pictures only, then the search box at the right end.
void fill_toolbar(QToolBar& toolbar, CommandTable& commands, QWidget* search_box);
/// The Types list's context menu: New Type, Duplicate Type, Edit, Delete.
QMenu* make_type_context_menu(CommandTable& commands, QWidget* parent);
/// The Records list's context menu: New Record, Duplicate Record, Edit, Delete.
QMenu* make_record_context_menu(CommandTable& commands, QWidget* parent);
/// The tray's menu: Open (the default item, in bold), Lock, Exit.
QMenu* make_tray_menu(CommandTable& commands, QWidget* parent);

}  // namespace tovr::ui
