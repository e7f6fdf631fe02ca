/*
 * Wraps a sync's channel and a device-to-device relay so that a step callback runs before each
 * request and after its answer, which lets a test end a sync at a chosen point. FaultPlan holds at
 * most one planned fault and hands it out once, at the step it fits. FaultRelay carries messages
 * between master and slave over two queues. It runs the slave in-line while the master waits, and
 * refuses all traffic once the service's generation changes or the sync has been finished.
 */
#include "sync/sync_faults.h"

#include "sync/errors.h"

namespace tovr::sync::test {

namespace {
// A lost request or a service restart can only strike before a call, and a lost answer only after
// it; any other fault fits either step.
bool fits(Fault fault, Step step) {
  switch (fault) {
    case Fault::kLoseRequest:
    case Fault::kRestartService:
      return step == Step::kRequest;
    case Fault::kLoseAnswer:
      return step == Step::kAnswer;
    default:
      return true;
  }
}

JsonObject canceled_message() {
  return JsonObject{{u"rem_res_code", u"Canceled"},
                    {u"rem_res_mesg", u"The other device canceled the sync."}};
}
}  // namespace

std::optional<Fault> FaultPlan::at(Step step) {
  // The countdown drops only on fitting steps, because of short-circuiting. A countdown of 2 skips
  // two fitting steps and fires on the third, then clears the plan so it never fires again.
  if (!planned_ || !fits(*planned_, step) || countdown_-- > 0) return std::nullopt;
  return std::exchange(planned_, std::nullopt);
}

// ---- FaultChannel -----------------------------------------------------------------------------

template <typename Request>
auto FaultChannel::request(Request&& run) {
  // If run throws, the answer step is never reported.
  step_(who_, Step::kRequest);
  if constexpr (std::is_void_v<decltype(run())>) {
    run();
    step_(who_, Step::kAnswer);
  } else {
    auto answer = run();
    step_(who_, Step::kAnswer);
    return answer;
  }
}

JsonObject FaultChannel::send_command(const JsonObject& command) {
  return request([&] { return inner_.send_command(command); });
}

JsonObject FaultChannel::send_final_command(const JsonObject& command) {
  return request([&] { return inner_.send_final_command(command); });
}

void FaultChannel::report_ids(const JsonObject& report) {
  request([&] { inner_.report_ids(report); });
}

void FaultChannel::finish(std::u16string_view reason) {
  request([&] { inner_.finish(reason); });
}

// ---- FaultRelay -------------------------------------------------------------------------------

FaultRelay::FaultRelay(FakeService& service, SyncSlave& slave, Device& master, Device& slave_device,
                       StepFn step)
    : service_(service),
      slave_(slave),
      master_device_(master),
      slave_device_(slave_device),
      step_(std::move(step)),
      generation_(service.generation) {}

void FaultRelay::check_open() const {
  // A service whose generation moved since construction has restarted and no longer knows this
  // sync.
  if (service_.generation != generation_) throw PeerError(u"SyncNotFound");
}

void FaultRelay::drive_slave() {
  if (slave_.state() == -1) return;
  try {
    run_sync_side(false, [&] { slave_.serve_one(slave_end_); });
  } catch (...) {
    // The slave's failure is kept for the test rather than thrown into the master's call.
    slave_error = std::current_exception();
  }
}

void FaultRelay::drain_slave() {
  while (slave_.state() != -1) drive_slave();
}

void FaultRelay::End::post(const JsonObject& message) {
  relay.step_(relay.device(master), Step::kRequest);
  relay.check_open();
  // The request step runs before these checks, so a fault planned there strikes before anything is
  // queued.
  if (relay.ended_) throw PeerError(u"SyncEnded");
  (master ? relay.to_slave_ : relay.to_master_).push_back(message);
  relay.step_(relay.device(master), Step::kAnswer);
}

JsonObject FaultRelay::End::receive() {
  relay.step_(relay.device(master), Step::kRequest);
  relay.check_open();
  auto& queue = master ? relay.to_master_ : relay.to_slave_;
  // The master waits while the slave works; the slave finds what the master left.
  if (master && queue.empty() && !relay.ended_) relay.drive_slave();
  if (queue.empty()) {
    // After a cancel, the slave reads a cancel notice instead of an error.
    if (relay.canceled_ && !master) return canceled_message();
    throw PeerError(relay.ended_ ? u"SyncEnded" : u"Timeout");
  }
  JsonObject message = std::move(queue.front());
  queue.pop_front();
  relay.step_(relay.device(master), Step::kAnswer);
  if (relay.on_message) relay.on_message();
  return message;
}

void FaultRelay::End::report_ids(const JsonObject& report) {
  relay.step_(relay.device(master), Step::kRequest);
  relay.check_open();
  if (relay.ended_) throw PeerError(u"SyncEnded");
  apply_id_report(relay.service_, report);
  relay.step_(relay.device(master), Step::kAnswer);
}

void FaultRelay::End::finish(std::u16string_view reason) {
  relay.step_(relay.device(master), Step::kRequest);
  relay.check_open();
  if (relay.ended_) throw PeerError(u"SyncEnded");
  relay.ended_ = true;
  relay.canceled_ = reason == u"cancel";
  // Messages still queued are dropped, so neither side reads anything after the end.
  relay.to_slave_.clear();
  relay.to_master_.clear();
  relay.step_(relay.device(master), Step::kAnswer);
}

}  // namespace tovr::sync::test
