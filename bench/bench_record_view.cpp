// The record view's rebuild for one record of 15 filled fields: the templates filled, the header
// and fields pages built into widgets and laid out at the view's size (offscreen), as happens on
// every selection and mask toggle. The bound is one frame: bound_ms beside mean_ms and fastest_ms
// (the least disturbed iteration on a shared machine).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>

#include "app/record_view_data.h"
#include "ui/markup/record_view_pages.h"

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

app::RecordViewData fifteen_fields() {
  using wallet::FieldKind;
  using wallet::FieldStyle;
  app::RecordViewData data;
  data.icon = 12;
  data.description = u"Central Airways frequent flyer account";
  data.type_name = u"Travel";
  data.starred = true;
  const FieldKind kinds[] = {FieldKind::Text,  FieldKind::Email,   FieldKind::Url,
                             FieldKind::Phone, FieldKind::Address, FieldKind::Number};
  const FieldStyle styles[] = {FieldStyle::Normal, FieldStyle::Password, FieldStyle::Account,
                               FieldStyle::HideAll};
  for (int i = 0; i < 15; ++i) {
    std::u16string value = u"value " + std::u16string(1, char16_t(u'a' + i)) +
                           u" with some words that wrap & <markup> characters";
    if (i % 6 == 1) value = u"someone@example.com";
    if (i % 6 == 2) value = u"www.example.com/login";
    data.fields.push_back(
        {u"Field " + std::u16string(1, char16_t(u'A' + i)), value, kinds[i % 6], styles[i % 4]});
  }
  data.tags = u"travel work";
  data.notes = u"First line of the notes.\r\nSecond line.\r\nThird line with more words.";
  return data;
}

void BM_RecordViewBuild(benchmark::State& state) {
  ensure_application();
  const app::RecordViewData data = fifteen_fields();
  const auto& templates = ui::record_view_templates(ui::RecordViewLook::Docked);
  const bool masked = state.range(0) != 0;
  constexpr int kWidth = 420, kHeight = 640;
  QWidget view;
  view.resize(kWidth, kHeight);
  view.show();
  double total = 0, fastest = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto header = ui::render_record_header(templates, data, masked);
    auto fields = ui::render_record_fields(templates, data, masked);
    header->setParent(&view);
    fields->setParent(&view);
    const int header_height = header->preferred_height(kWidth);
    header->setGeometry(0, 0, kWidth, header_height);
    fields->setGeometry(0, header_height, kWidth, kHeight - header_height);
    header->show();  // lays out every nested layout of the shown pages
    fields->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(fields->preferred_height(kWidth));
    header.reset();
    fields.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    total += seconds;
    if (fastest == 0 || seconds < fastest) fastest = seconds;
    // Between two rebuilds the application's event loop runs; let it, outside the timing.
    state.PauseTiming();
    QCoreApplication::sendPostedEvents();
    state.ResumeTiming();
  }
  if (state.iterations() > 0) {
    state.counters["mean_ms"] = 1000 * total / static_cast<double>(state.iterations());
    state.counters["fastest_ms"] = 1000 * fastest;
    state.counters["bound_ms"] = 16;
  }
}
BENCHMARK(BM_RecordViewBuild)->ArgName("masked")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
