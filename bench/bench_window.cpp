// The main window's record list on a wallet of 100,000 records, offscreen, against the wallet
// benchmarks of the same run (bench_wallet_db.cpp registers them first):
//   BM_RecordsModelReset/n     the document's filter applied after a change notice, the Records
//                              list refreshed (model reset, selection) and its first screen drawn;
//                              compared with BM_RecordSetRefresh/n (target: at most 2x)
//   BM_QuickSearchKeystroke/n  one more character typed into the search box until the list holds
//                              the new rows and shows them; compared with BM_FilterText/n (3x)
// The wallet is a real one on disk, unlocked through the document as the application does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/document.h"
#include "app/settings.h"
#include "app/settings_session.h"
#include "app/wallet_event.h"
#include "bench_timing.h"
#include "core/text.h"
#include "ui/list_context.h"
#include "ui/quick_search_bar.h"
#include "ui/records_view.h"
#include "wallet/crypto.h"
#include "wallet/db_file.h"
#include "wallet/record_set.h"
#include "wallet/wallet_db.h"
#include "wallet_gen.h"

namespace {

using tovr::bench::report_ratio;
using tovr::bench::run_manual;

constexpr char16_t kPassword[] = u"benchmark password";

QApplication& application() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tovr_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A data folder holding a wallet of n records, unlocked by a document; the Records list and the
// search box wired to it as in the main window.
class WindowWallet : public tovr::app::DocumentListener {
 public:
  explicit WindowWallet(std::size_t n)
      : app_(application()),
        folder_(make_folder()),
        settings_({tovr::from_system_utf8(folder_), true}),
        doc_(settings_, [](tovr::app::Settings& s) {
          return std::make_unique<tovr::app::SettingsSession>(s);
        }) {
    tovr::wallet::save_file(settings_.data_folder().wallet_file(),
                            tovr::wallet::derive_key(kPassword), tovr::bench::make_wallet(n));
    settings_.reset();
    if (!doc_.unlock(kPassword).unlocked) std::abort();
    doc_.set_listener(this);
    view_ = std::make_unique<tovr::ui::CRecordsView>(context_);
    view_->resize(250, 700);
    view_->show();
    QObject::connect(
        &search_, &tovr::ui::CQuickSearchBar::search_text_changed,
        [this](const QString& text) { doc_.set_search_text(tovr::app::to_u16(text)); });
    view_->refresh();
    QApplication::processEvents();
  }
  ~WindowWallet() override {
    doc_.set_listener(nullptr);
    view_.reset();
    doc_.close_wallet(false);
    std::filesystem::remove_all(folder_);
  }

  // The main window refreshes the list when the document requeried (message 2030).
  void on_record_set_requeried() override { view_->refresh(); }

  /// The first screen of rows, drawn as the window would.
  void draw_first_screen() {
    QPixmap screen(view_->viewport()->size());
    view_->viewport()->render(&screen);
  }

  tovr::app::CTovrinWalletDoc& doc() { return doc_; }
  tovr::ui::CRecordsView& view() { return *view_; }
  tovr::ui::CQuickSearchBar& search() { return search_; }

 private:
  static std::string make_folder() {
    std::string pattern = std::filesystem::temp_directory_path() / "tovr-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }

  QApplication& app_;  // before any widget
  std::string folder_;
  tovr::app::Settings settings_;
  tovr::app::CTovrinWalletDoc doc_;
  tovr::app::CreatedItems created_;
  tovr::ui::ListContext context_{doc_, created_, [] {}};
  std::unique_ptr<tovr::ui::CRecordsView> view_;
  tovr::ui::CQuickSearchBar search_;
};

WindowWallet& window_wallet(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<WindowWallet>> wallets;
  auto& w = wallets[n];
  if (!w) w = std::make_unique<WindowWallet>(n);
  return *w;
}

void BM_RecordsModelReset(benchmark::State& state) {
  WindowWallet& w = window_wallet(static_cast<std::size_t>(state.range(0)));
  tovr::wallet::WalletDB& db = *w.doc().database();
  const auto timing = run_manual(
      state, [&] { db.notify(tovr::wallet::kRecordsChanged); },
      [&] {
        w.doc().requery();  // the filter applied; the listener refreshes the list
        w.draw_first_screen();
      });
  state.counters["rows"] = w.view().model()->rowCount();
  report_ratio(state, "refresh", timing, 2.0, "x_refresh");
}

void BM_QuickSearchKeystroke(benchmark::State& state) {
  WindowWallet& w = window_wallet(static_cast<std::size_t>(state.range(0)));
  const QString prefix = QString::fromUtf8(
      tovr::bench::kRareToken.data(), static_cast<qsizetype>(tovr::bench::kRareToken.size() - 1));
  const QChar last = QLatin1Char(tovr::bench::kRareToken.back());
  const auto timing = run_manual(
      state, [&] { w.search().setText(prefix); },
      [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QString(last));
        QApplication::sendEvent(&w.search(), &press);
        w.draw_first_screen();
      });
  state.counters["rows"] = w.view().model()->rowCount();
  w.search().setText(QString());
  report_ratio(state, "filter", timing, 3.0, "x_filter");
}

// A second of iterations at least: the ratio compares fastest iterations, which a busy machine
// spoils less often over more of them.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->MinTime(1.0)->Unit(
      benchmark::kMicrosecond);
}

BENCHMARK(BM_RecordsModelReset)->Apply(sizes);
BENCHMARK(BM_QuickSearchKeystroke)->Apply(sizes);

}  // namespace
