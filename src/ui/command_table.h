#pragma once
// The main window's command table: one QAction per command id (app/window_ids.h) with its menu
// text, accelerators, picture and tooltip, and one enable rule for all of them
// (app/command_rules.h). The rules are evaluated when a menu opens, on a short idle timer and once
// more just before a command runs, so a command that its rule disables never runs, neither from a
// menu nor from a key nor from the tray. A command runs only once a handler is installed for it;
// until then (the windows it opens come later) it shows disabled. GUI thread only.
#include <QAction>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "app/command_rules.h"

class QWidget;

namespace tovr::ui {

class CommandTable : public QObject {
  Q_OBJECT

 public:
  using StateProvider = std::function<app::CommandState()>;
  using Handler = std::function<void()>;

  /// Makes every command's action, owned by window; the accelerators work wherever the focus is
  /// in window (also while its menu bar is hidden). state answers the rules' questions.
  CommandTable(QWidget* window, StateProvider state);

  /// The command's action (its menu text and accelerators); null for an unknown id.
  QAction* action(int id) const;
  /// Another action for the same command with its own text (the context menus say "&Edit"
  /// where the menu bar says "Edit Type"); it follows the command's rule. Owned by parent.
  QAction* make_alias(int id, const QString& text, QObject* parent);
  /// The tooltip of the command's toolbar button, with its accelerator.
  QString tooltip(int id) const;

  /// Installs (or, with an empty function, removes) what the command does.
  void set_handler(int id, Handler handler);
  bool has_handler(int id) const;

  /// The rule's answer for id now (disabled without a handler).
  app::CommandStatus status(int id) const;
  /// Applies every rule to its actions.
  void update();
  /// Runs id when its rule allows it and it has a handler; answers whether it ran.
  bool run(int id);

 private:
  struct Entry {
    QAction* action = nullptr;
    std::vector<QAction*> aliases;
    Handler handler;
    QString tooltip;
  };
  void apply(Entry& entry, const app::CommandStatus& status);

  StateProvider state_;
  std::map<int, Entry> entries_;
  QTimer idle_timer_;
};

}  // namespace tovr::ui
