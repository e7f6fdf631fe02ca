#include "ui/main_panes.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QTabBar>

#include "app/window_ids.h"
#include "ui/ad_view.h"
#include "ui/command_table.h"
#include "ui/list_icons.h"
#include "ui/main_menus.h"
#include "ui/record_types_view.h"
#include "ui/records_view.h"
#include "ui/tags_view.h"

namespace tovr::ui {

namespace {

namespace pane = app::pane;
namespace command = app::command;

// Bumped when the panes change so that an older "DefaultLayout" is not applied to them.
constexpr int kLayoutVersion = 1;

// Pane sizes in logical pixels: the list panes keep to a narrow column, the banner to its picture,
// the record view takes the rest.
constexpr int kListMinimumWidth = 200;
constexpr int kListMaximumWidth = 250;
constexpr int kTypesMinimumHeight = 240;
constexpr int kBannerHeight = 100;
constexpr int kInfoWidth = 500;

}  // namespace

CMainPanes::CMainPanes(app::Settings& settings, ListContext& context, CommandTable& commands,
                       const QUrl& sign_up_page, QWidget* parent)
    : QMainWindow(parent), settings_(settings), context_(context), commands_(commands) {
  // QMainWindow makes itself a window whatever the flags: this one is a part of the page.
  setWindowFlags(Qt::Widget);
  setObjectName(QStringLiteral("MainPanes"));
  setDockNestingEnabled(true);
  setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::North);
  setDocumentMode(true);
  // The record view is a pane like the others; the centre stays empty and out of sight.
  auto* centre = new QWidget(this);
  setCentralWidget(centre);
  centre->hide();

  types_view_ = new CRecordTypesView(context_);
  tags_view_ = new CTagsView(context_);
  records_view_ = new CRecordsView(context_);
  banner_view_ = new CAdView(sign_up_page);

  types_dock_ = make_dock(pane::kTypes, tr("Types"), types_view_);
  tags_dock_ = make_dock(pane::kTags, tr("Tags"), tags_view_);
  records_dock_ = make_dock(pane::kRecords, tr("Records"), records_view_);
  // An empty placeholder until the record view takes its place (a dock without a widget has no
  // valid minimum size).
  info_dock_ = make_dock(pane::kInfo, tr("Info"), new QWidget);
  banner_dock_ = make_dock(pane::kBanner, tr("Ad"), banner_view_);

  types_dock_->setMinimumSize(kListMinimumWidth, kTypesMinimumHeight);
  types_dock_->setMaximumWidth(kListMaximumWidth);
  tags_dock_->setMaximumWidth(kListMaximumWidth);
  records_dock_->setMinimumWidth(kListMinimumWidth);
  records_dock_->setMaximumWidth(kListMaximumWidth);
  banner_dock_->setMinimumSize(kListMinimumWidth, kBannerHeight);
  banner_dock_->setMaximumHeight(kBannerHeight);
  build_layout();

  QMenu* type_menu = make_type_context_menu(commands_, types_view_);
  QMenu* record_menu = make_record_context_menu(commands_, records_view_);
  connect(types_view_, &CWalletListView::context_menu_requested, this,
          [type_menu](int, const QPoint& at) { type_menu->popup(at); });
  connect(records_view_, &CWalletListView::context_menu_requested, this,
          [record_menu](int, const QPoint& at) { record_menu->popup(at); });
  connect(types_view_, &CWalletListView::open_requested, this,
          [this](int) { commands_.run(command::kEditType); });
  connect(types_view_, &CWalletListView::delete_requested, this,
          [this](int) { commands_.run(command::kDeleteType); });
  connect(records_view_, &CWalletListView::open_requested, this,
          [this](int) { commands_.run(command::kEditRecord); });
  connect(records_view_, &CWalletListView::delete_requested, this,
          [this](int) { commands_.run(command::kDeleteRecord); });
  connect(banner_view_, &CAdView::sign_up_requested, this, &CMainPanes::sign_up_requested);

  connect(this, &QMainWindow::tabifiedDockWidgetActivated, this, [this](QDockWidget* dock) {
    update_tab_icons();
    activate_pane(dock == tags_dock_ ? pane::kTags : pane::kTypes);
  });
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { on_focus_changed(now); });
}

CMainPanes::~CMainPanes() {
  // The views go after this part of the object: the focus leaving them must not come back here.
  disconnect(focus_watch_);
}

QDockWidget* CMainPanes::make_dock(int pane_id, const QString& title, QWidget* view) {
  auto* dock = new QDockWidget(title, this);
  dock->setObjectName(QStringLiteral("pane%1").arg(pane_id));
  dock->setAccessibleName(title);
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  dock->setTitleBarWidget(new QWidget(dock));  // no caption
  dock->setWidget(view);
  return dock;
}

void CMainPanes::build_layout() {
  addDockWidget(Qt::LeftDockWidgetArea, types_dock_);
  splitDockWidget(types_dock_, records_dock_, Qt::Horizontal);
  splitDockWidget(types_dock_, banner_dock_, Qt::Vertical);
  tabifyDockWidget(types_dock_, tags_dock_);
  addDockWidget(Qt::RightDockWidgetArea, info_dock_);
  resizeDocks({types_dock_, records_dock_, info_dock_},
              {kListMinimumWidth, kListMinimumWidth, kInfoWidth}, Qt::Horizontal);
  banner_dock_->hide();
  types_dock_->raise();
  QMetaObject::invokeMethod(this, &CMainPanes::update_tab_icons, Qt::QueuedConnection);
}

void CMainPanes::update_tab_icons() {
  // The tabs of a dock group carry no icons of their own: give Types and Tags theirs.
  for (QTabBar* bar : findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
    for (int i = 0; i < bar->count(); ++i) {
      if (bar->tabText(i) == types_dock_->windowTitle()) bar->setTabIcon(i, all_types_icon());
      if (bar->tabText(i) == tags_dock_->windowTitle()) bar->setTabIcon(i, tag_icon());
    }
  }
}

QDockWidget* CMainPanes::dock(int pane_id) const {
  switch (pane_id) {
    case pane::kTypes:
      return types_dock_;
    case pane::kTags:
      return tags_dock_;
    case pane::kRecords:
      return records_dock_;
    case pane::kInfo:
      return info_dock_;
    case pane::kBanner:
      return banner_dock_;
    default:
      return nullptr;
  }
}

void CMainPanes::set_record_view(QWidget* widget) {
  QWidget* old = info_dock_->widget();
  info_dock_->setWidget(widget);
  if (old && old != widget) old->deleteLater();
}

// ---- Refreshes

void CMainPanes::refresh_all() {
  types_view_->refresh();
  tags_view_->refresh();
  records_view_->refresh();
}

void CMainPanes::refresh_records() { records_view_->refresh(); }

void CMainPanes::clear() {
  types_view_->clear();
  tags_view_->clear();
  records_view_->clear();
  // The next unlock starts a fresh document: the tab shown then becomes the selector again.
  types_view_->set_active_selector(false);
  tags_view_->set_active_selector(false);
}

// ---- Panes

void CMainPanes::activate_pane(int pane_id) {
  if (!context_.doc.is_open()) return;
  if (!make_active_selector(pane_id)) return;
  if (pane_id == pane::kTags)
    tags_view_->refresh();
  else
    types_view_->refresh();
}

bool CMainPanes::make_active_selector(int pane_id) {
  if (pane_id == pane::kTags && !tags_view_->is_active_selector()) {
    tags_view_->set_active_selector(true);
    types_view_->set_active_selector(false);
    context_.doc.set_type_filter(app::kAllTypesValue);
    settings_.last_active_view_id = pane::kTags;
    return true;
  }
  if (pane_id == pane::kTypes && !types_view_->is_active_selector()) {
    types_view_->set_active_selector(true);
    tags_view_->set_active_selector(false);
    context_.doc.set_tag_filter(u"");
    settings_.last_active_view_id = pane::kTypes;
    return true;
  }
  return false;
}

void CMainPanes::prepare_after_unlock() {
  if (!context_.doc.is_open()) return;
  const int selector = settings_.last_active_view_id == pane::kTags ? pane::kTags : pane::kTypes;
  dock(selector)->raise();
  // The focus entering a pane when the panes come into sight then finds the selector active and
  // refreshes nothing: show_after_unlock fills every list once.
  make_active_selector(selector);
}

void CMainPanes::show_after_unlock(bool signed_in) {
  for (QDockWidget* d : {types_dock_, tags_dock_, records_dock_, info_dock_}) d->show();
  set_banner_visible(!signed_in);
  refresh_all();
  update_tab_icons();
  records_view_->setFocus(Qt::OtherFocusReason);
}

void CMainPanes::set_banner_visible(bool visible) { banner_dock_->setVisible(visible); }

bool CMainPanes::banner_visible() const { return !banner_dock_->isHidden(); }

void CMainPanes::focus_next_pane(bool forward) {
  QWidget* selector = is_shown(pane::kTags) ? static_cast<QWidget*>(tags_view_)
                                            : static_cast<QWidget*>(types_view_);
  const QList<QWidget*> panes = {selector, records_view_, info_dock_->widget()};
  int current = -1;
  for (int i = 0; i < panes.size(); ++i)
    if (panes[i]->isAncestorOf(focusWidget()) || panes[i] == focusWidget()) current = i;
  const int count = static_cast<int>(panes.size());
  const int next = current < 0 ? 0 : (current + (forward ? 1 : count - 1)) % count;
  QWidget* target = panes[next];
  if (target->focusPolicy() == Qt::NoFocus) target->setFocusPolicy(Qt::StrongFocus);
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool CMainPanes::is_shown(int pane_id) const {
  const QDockWidget* d = dock(pane_id);
  if (!d || !d->isVisible()) return false;
  // A tab behind another is still "visible" to Qt, only moved out of sight: ask the tab bar.
  for (const QTabBar* bar : findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
    for (int i = 0; i < bar->count(); ++i)
      if (bar->isVisible() && bar->tabText(i) == d->windowTitle()) return i == bar->currentIndex();
  }
  return true;
}

void CMainPanes::on_focus_changed(QWidget* now) {
  if (!now || !isAncestorOf(now)) return;
  for (int pane_id : {pane::kTypes, pane::kTags, pane::kRecords, pane::kInfo, pane::kBanner}) {
    QDockWidget* d = dock(pane_id);
    // The focus may pass through the list of the tab behind (Qt's focus chain knows no tabs):
    // only a pane in sight is activated by it.
    if (d->isAncestorOf(now) && is_shown(pane_id)) {
      activate_pane(pane_id);
      return;
    }
  }
}

void CMainPanes::save_layout() {
  const QByteArray state = saveState(kLayoutVersion);
  settings_.default_layout.assign(state.constData(), static_cast<std::size_t>(state.size()));
}

bool CMainPanes::restore_layout() {
  if (settings_.default_layout.empty()) return false;
  const QByteArray state(settings_.default_layout.data(),
                         static_cast<qsizetype>(settings_.default_layout.size()));
  const bool restored = restoreState(state, kLayoutVersion);
  update_tab_icons();
  return restored;
}

}  // namespace tovr::ui
