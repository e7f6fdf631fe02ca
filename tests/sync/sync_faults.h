#pragma once
// Faults for the sync simulation. Every request a sync makes, every call on a device's database
// and every save of its wallet file is a step; at a step the simulation may lose the request or
// its answer, end the device's process (nothing after that step happens; the device starts
// again from what it saved), restart the service (its open syncs are gone) or run another sync
// in the middle. The wrappers here turn the steps into calls of one function that decides.
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "sync/channel.h"
#include "sync/database.h"
#include "sync/slave.h"
#include "sync/sync_test_peers.h"

namespace tovr::sync::test {

/// Raised at the step where a device's process ends, and at every later step of that device.
class DeviceStopped : public Exception {
 public:
  DeviceStopped() : Exception(u"DeviceStopped") {}
  std::u16string_view class_name() const override { return u"DeviceStopped"; }
};

/// A request or its answer lost on the way, as the transport reports it.
class LostMessage : public Exception {
 public:
  LostMessage() : Exception(u"LostMessage") {}
  std::u16string_view class_name() const override { return u"HttpError"; }
};

/// Where in a step: a request about to go out or its answer just back; a database call about to
/// run or just done; a save about to write or just written.
enum class Step { kRequest, kAnswer, kCall, kCallDone, kSave, kSaved };

enum class Fault { kLoseRequest, kLoseAnswer, kStopDevice, kRestartService, kInterleave };
inline constexpr int kFaultKinds = 5;

/// Decides what happens at each step of a device: may throw (LostMessage, DeviceStopped) or act
/// (restart the service, run another sync) and return.
using StepFn = std::function<void(Device& who, Step step)>;

/// One planned fault, fired at the n-th step where it can happen: a lost request and a service
/// restart before a request goes out, a lost answer after it came back, the others anywhere.
class FaultPlan {
 public:
  void plan(Fault fault, int countdown) { planned_ = fault, countdown_ = countdown; }
  void clear() { planned_.reset(); }
  /// The fault, when it fires at this step (then it is no longer planned).
  std::optional<Fault> at(Step step);

 private:
  std::optional<Fault> planned_;
  int countdown_ = 0;
};

/// A server sync's channel whose requests are steps of the device that sends them.
class FaultChannel : public SyncChannel {
 public:
  FaultChannel(SyncChannel& inner, Device& who, StepFn step)
      : inner_(inner), who_(who), step_(std::move(step)) {}
  JsonObject send_command(const JsonObject& command) override;
  JsonObject send_final_command(const JsonObject& command) override;
  void report_ids(const JsonObject& report) override;
  void finish(std::u16string_view reason) override;

 private:
  template <typename Request>
  auto request(Request&& run);

  SyncChannel& inner_;
  Device& who_;
  StepFn step_;
};

/// A device's database calls as steps; done (when set) hears each call that returned.
class FaultCalls : public HookedCalls {
 public:
  FaultCalls(SyncDatabase& inner, Device& who, StepFn step,
             std::function<void(std::u16string_view call)> done = {})
      : HookedCalls(inner) {
    before = [&who, step](std::u16string_view) { step(who, Step::kCall); };
    after = [&who, step, done = std::move(done)](std::u16string_view name) {
      if (done) done(name);
      step(who, Step::kCallDone);
    };
  }
};

/// A device sync's relay with both ends in one thread, as StepRelay, whose requests are steps of
/// the device that makes them. It belongs to the service's current run: after a restart of the
/// service every request on it is "SyncNotFound".
class FaultRelay {
 public:
  FaultRelay(FakeService& service, SyncSlave& slave, Device& master, Device& slave_device,
             StepFn step);
  SyncRelay& master_end() { return master_; }
  SyncRelay& slave_end() { return slave_end_; }

  /// Lets the slave serve until its loop ended (a slave that waits for a message that never
  /// comes gives up with "Timeout").
  void drain_slave();

  /// The error that ended the slave.
  std::exception_ptr slave_error;
  /// Called with each message a device takes from the relay (the simulation's edit hook).
  std::function<void()> on_message;

 private:
  struct End : SyncRelay {
    FaultRelay& relay;
    bool master;
    End(FaultRelay& r, bool is_master) : relay(r), master(is_master) {}
    void post(const JsonObject& message) override;
    JsonObject receive() override;
    void report_ids(const JsonObject& report) override;
    void finish(std::u16string_view reason) override;
  };
  void check_open() const;
  void drive_slave();
  Device& device(bool master) { return master ? master_device_ : slave_device_; }

  FakeService& service_;
  SyncSlave& slave_;
  Device& master_device_;
  Device& slave_device_;
  StepFn step_;
  int generation_;
  End master_{*this, true};
  End slave_end_{*this, false};
  std::deque<JsonObject> to_slave_, to_master_;
  bool ended_ = false;
  bool canceled_ = false;
};

}  // namespace tovr::sync::test
