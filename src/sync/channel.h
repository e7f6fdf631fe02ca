#pragma once
// The lines a sync talks over. The master sends its commands ("stat", "get", "put", "end") over a
// SyncChannel: to the service itself for a server sync (POST .../direct), or to the other device
// through the service's relay for a device sync (RelayChannel over a SyncRelay: POST .../pipe,
// then DELETE .../pipe for the answer). A slave reads the commands from its SyncRelay and posts
// its answers back. The transports (HTTP, or in-memory peers in tests) implement these; the sync
// itself tests every answer for "rem_res_code".
#include <string_view>

#include "core/json.h"

namespace tovr::sync {

class SyncChannel {
 public:
  virtual ~SyncChannel() = default;
  /// Sends one command object ("command" and its fields) and answers the peer's answer. Errors of
  /// the transport and of the service (a refused command, "CopyChanged", a relay time-out) pass
  /// through unchanged.
  virtual service::JsonObject send_command(const service::JsonObject& command) = 0;
  /// As send_command, for "end": once it went out the peer may store, so a cancel of the task
  /// does not cut the exchange short (the master must learn whether the peer stored).
  virtual service::JsonObject send_final_command(const service::JsonObject& command) {
    return send_command(command);
  }
  /// Tells the service which ids a merge used (POST .../pid with "type_start", "type_count",
  /// "record_start", "record_count"); its answer is not needed.
  virtual void report_ids(const service::JsonObject& report) = 0;
  /// Ends the sync on the service (DELETE .../<syncid>) with "reason" "done" or "cancel".
  virtual void finish(std::u16string_view reason) = 0;
};

/// One device's end of the relay of a device sync.
class SyncRelay {
 public:
  virtual ~SyncRelay() = default;
  /// Queues one message for the other device (POST .../pipe).
  virtual void post(const service::JsonObject& message) = 0;
  /// A message of the exchange that ends a device sync (the master's "end", the slave's answer
  /// once it stored the result): like post, but it is sent even when the sync is canceled
  /// meanwhile, because each side must learn whether the other stored.
  virtual void post_final(const service::JsonObject& message) { post(message); }
  /// The next message from the other device (DELETE .../pipe with "timeout" 30), waiting for it;
  /// a wait that runs out fails with the service's error.
  virtual service::JsonObject receive() = 0;
  /// receive for the answer to "end": not cut short by a cancel of the task.
  virtual service::JsonObject receive_final() { return receive(); }
  /// As SyncChannel (the master's requests on the sync).
  virtual void report_ids(const service::JsonObject& report) = 0;
  virtual void finish(std::u16string_view reason) = 0;
};

/// The master's channel of a device sync: each command is posted to the relay and the slave's
/// answer is the next message received from it (the relay keeps one exchange at a time).
class RelayChannel : public SyncChannel {
 public:
  /// relay is not owned and must outlive the channel.
  explicit RelayChannel(SyncRelay& relay) : relay_(relay) {}

  service::JsonObject send_command(const service::JsonObject& command) override {
    relay_.post(command);
    return relay_.receive();
  }
  service::JsonObject send_final_command(const service::JsonObject& command) override {
    relay_.post_final(command);
    return relay_.receive_final();
  }
  void report_ids(const service::JsonObject& report) override { relay_.report_ids(report); }
  void finish(std::u16string_view reason) override { relay_.finish(reason); }

 private:
  SyncRelay& relay_;
};

}  // namespace tovr::sync
