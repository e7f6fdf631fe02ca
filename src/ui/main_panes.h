#pragma once
// CMainPanes: the five panes of the unlocked main window, as docks of a window of their own that
// fills the page behind the lock screen: Types and Tags as two tabs of one group on the left with
// the sign-up banner below them, the record list to their right, and the record view (Info)
// taking the rest. The panes cannot be floated, moved or closed and have no caption.
//
// Whichever of Types and Tags was activated last drives the filter: activating Tags clears the
// type filter, activating Types clears the tag filter, and the list then applies its selected
// row. The layout is saved as "DefaultLayout". GUI thread only.
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include "app/document.h"
#include "app/list_rules.h"
#include "app/settings.h"
#include "ui/list_context.h"

class QDockWidget;

namespace tovr::ui {

class CAdView;
class CommandTable;
class CRecordTypesView;
class CRecordsView;
class CTagsView;

class CMainPanes : public QMainWindow {
  Q_OBJECT

 public:
  /// settings (LastActiveViewId, DefaultLayout), context and commands (context menus, the
  /// lists' open and delete keys) must outlive the panes. sign_up_page: the banner's link.
  CMainPanes(app::Settings& settings, ListContext& context, CommandTable& commands,
             const QUrl& sign_up_page, QWidget* parent = nullptr);
  ~CMainPanes() override;

  CRecordTypesView* types_view() const { return types_view_; }
  CTagsView* tags_view() const { return tags_view_; }
  CRecordsView* records_view() const { return records_view_; }
  CAdView* banner_view() const { return banner_view_; }
  /// The dock of pane id 2500 to 2504 (app/window_ids.h pane::), or null.
  QDockWidget* dock(int pane_id) const;

  /// The record view's place: widget replaces what the Info pane shows (the panes own it).
  void set_record_view(QWidget* widget);

  // ---- Refreshes (messages 2030 and 2032) ---------------------------------------------------

  /// Types, Tags and Records in that order.
  void refresh_all();
  void refresh_records();
  /// At the lock: the lists let go of the wallet.
  void clear();

  // ---- Panes --------------------------------------------------------------------------------

  /// Pane activation (a tab chosen, or the focus entering a pane in sight): for 2500 and 2501 the
  /// active selector changes as described above and "LastActiveViewId" follows; the other panes
  /// need nothing (Qt gives the focus back to the last focused pane when the window is
  /// activated). Ignored while the wallet is closed.
  void activate_pane(int pane_id);
  /// Before the panes come into sight at the restore: the pane of "LastActiveViewId" raised and
  /// made the active selector, without filling any list.
  void prepare_after_unlock();
  /// The restore procedure, after prepare_after_unlock: every pane shown but the banner while
  /// signed in, and every list filled once.
  void show_after_unlock(bool signed_in);
  /// The pane is in sight (for Types and Tags: its tab is the one shown).
  bool is_shown(int pane_id) const;
  void set_banner_visible(bool visible);
  bool banner_visible() const;
  /// F6 and Shift+F6: the focus to the next or previous pane.
  void focus_next_pane(bool forward);

  /// "DefaultLayout": saves the current layout into the settings; applies the stored one (false
  /// when none was stored or it does not fit these panes, and the built layout stays).
  void save_layout();
  bool restore_layout();

 signals:
  /// The banner asked for the sign-up page.
  void sign_up_requested(const QUrl& page);

 private:
  QDockWidget* make_dock(int pane_id, const QString& title, QWidget* view);
  void build_layout();
  void update_tab_icons();
  void on_focus_changed(QWidget* now);
  // Makes Types or Tags the active selector (filters and "LastActiveViewId" follow) without
  // refreshing; false when it already was.
  bool make_active_selector(int pane_id);

  app::Settings& settings_;
  ListContext& context_;
  CommandTable& commands_;
  CRecordTypesView* types_view_;
  CTagsView* tags_view_;
  CRecordsView* records_view_;
  CAdView* banner_view_;
  QDockWidget* types_dock_;
  QDockWidget* tags_dock_;
  QDockWidget* records_dock_;
  QDockWidget* info_dock_;
  QDockWidget* banner_dock_;
  QMetaObject::Connection focus_watch_;
};

}  // namespace tovr::ui
