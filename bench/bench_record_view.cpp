// The record view's rebuild for one record of 15 filled fields, through CRecordView as the Info
// pane does it on every selection and mask toggle: the record read from the database, the
// templates filled, the header and fields pages built into widgets, placed and laid out at the
// view's size (offscreen). The bound is one frame: bound_ms beside mean_ms and fastest_ms (the
// least disturbed iteration on a shared machine).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/document.h"
#include "app/settings.h"
#include "app/settings_session.h"
#include "core/text.h"
#include "ui/clipboard_service.h"
#include "ui/command_table.h"
#include "ui/record_view.h"
#include "ui/record_view_content.h"
#include "ui/record_view_part.h"
#include "wallet/record.h"
#include "wallet/record_type.h"
#include "wallet/wallet_db.h"

namespace {

using namespace tovr;
using Clock = std::chrono::steady_clock;

void ensure_application() {
  static int argc = 1;
  static char name[] = "tovr_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
}

std::string make_folder() {
  std::string pattern = std::filesystem::temp_directory_path() / "tovr-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// A new wallet whose selected record has a type of 15 fields of every kind and style, all filled.
class FifteenFieldWallet {
 public:
  FifteenFieldWallet()
      : folder_(make_folder()),
        settings_({from_system_utf8(folder_), true}),
        doc_(settings_, [](app::Settings& s) { return std::make_unique<app::SettingsSession>(s); }),
        clipboard_(settings_),
        commands_(&window_, [] { return app::CommandState{}; }) {
    settings_.reset();
    doc_.create_wallet(u"benchmark password");
    wallet::WalletDB& db = *doc_.database();
    using wallet::FieldKind;
    using wallet::FieldStyle;
    const FieldKind kinds[] = {FieldKind::Text,  FieldKind::Email,   FieldKind::Url,
                               FieldKind::Phone, FieldKind::Address, FieldKind::Number};
    const FieldStyle styles[] = {FieldStyle::Normal, FieldStyle::Password, FieldStyle::Account,
                                 FieldStyle::HideAll};
    auto type = db.new_type();
    type->set_name(u"Fifteen fields");
    for (int i = 0; i < 15; ++i)
      type->append_field(u"Field " + std::u16string(1, char16_t(u'A' + i)), kinds[i % 6],
                         styles[i % 4]);
    type->commit();
    auto record = db.new_record(type->id());
    record->set_name(u"Central Airways frequent flyer account");
    record->set_icon(12);
    for (int i = 0; i < 15; ++i) {
      std::u16string value = u"value " + std::u16string(1, char16_t(u'a' + i)) +
                             u" with some words that wrap & <markup> characters";
      if (i % 6 == 1) value = u"someone@example.com";
      if (i % 6 == 2) value = u"www.example.com/login";
      record->set_value(static_cast<std::size_t>(i), value);
    }
    record->set_tags(u"travel work ##starred##");
    record->set_notes(u"First line of the notes.\r\nSecond line.\r\nThird line with more words.");
    record->commit();
    doc_.set_selected_record(record->id());
    view_ = std::make_unique<ui::CRecordView>(doc_, clipboard_, commands_, &window_, &window_);
    view_->setGeometry(0, 0, 420, 640);
    window_.resize(420, 640);
    window_.show();
  }
  ~FifteenFieldWallet() {
    view_.reset();
    doc_.close_wallet(false);
    std::filesystem::remove_all(folder_);
  }
  ui::CRecordView& view() { return *view_; }

 private:
  std::string folder_;
  app::Settings settings_;
  app::CTovrinWalletDoc doc_;
  ui::ClipboardService clipboard_;
  QWidget window_;
  ui::CommandTable commands_;
  std::unique_ptr<ui::CRecordView> view_;
};

void BM_RecordViewBuild(benchmark::State& state) {
  ensure_application();
  FifteenFieldWallet wallet;
  ui::CRecordView& view = wallet.view();
  const bool masked = state.range(0) != 0;
  double total = 0, fastest = 0;
  for (auto _ : state) {
    // Unmasked: the mask button's rebuild, from a masked view.
    // Between two rebuilds the event loop runs and deletes the pages replaced: outside the timing.
    state.PauseTiming();
    if (!masked) view.refresh();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
    const auto start = Clock::now();
    if (masked)
      view.refresh();
    else
      view.toggle_mask();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(view.content().fields()->preferred_height(view.width()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    total += seconds;
    if (fastest == 0 || seconds < fastest) fastest = seconds;
  }
  if (view.masked() != masked || view.content().data()->fields.size() != 15) {
    state.SkipWithError("the view did not show the record as asked");
    return;
  }
  if (state.iterations() > 0) {
    state.counters["mean_ms"] = 1000 * total / static_cast<double>(state.iterations());
    state.counters["fastest_ms"] = 1000 * fastest;
    state.counters["bound_ms"] = 16;
  }
}
BENCHMARK(BM_RecordViewBuild)->ArgName("masked")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
