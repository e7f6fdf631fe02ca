#include "sync/slave.h"

#include "core/base64.h"
#include "core/errors.h"
#include "sync/errors.h"
#include "sync/mapping.h"
#include "sync/stream.h"

namespace tovr::sync {

SyncSlave::SyncSlave(SyncDatabase& database, SyncControl& control, std::size_t max_stream_bytes)
    : database_(database), control_(control), max_stream_bytes_(max_stream_bytes) {}

void SyncSlave::run(SyncRelay& relay) {
  while (state_ != -1) serve_one(relay);
}

void SyncSlave::serve_one(SyncRelay& relay) {
  try {
    convert_std_errors([&] {
      control_.check_canceled();
      service::JsonObject message = receive_command(relay);
      check_remote_result(message);
      Reply reply = answer(message);
      if (reply.progress == -1) control_.progress(u"Sending Response");
      if (state_ == -1)
        relay.post_final(reply.answer);  // this side has stored: the master must hear it
      else
        relay.post(reply.answer);
      if (reply.progress != -1) {
        control_.transferred(reply.progress);
        if (reply.last_chunk) control_.end_transfer();
      }
      if (reply.progress == -1 || reply.last_chunk)
        control_.progress(state_ == -1 ? u"Completing" : u"Waiting for Command");
    });
  } catch (const Exception& error) {
    // The master learns why the sync ended; if even that message cannot be sent, the error that
    // ended the loop is still the one to report. After a store it would take an error message
    // for a refusal and drop its claim on the ids this side now holds its entries under.
    if (!stored_) {
      try {
        relay.post(remote_error_message(error));
      } catch (...) {
      }
    }
    state_ = -1;
    throw;
  }
}

service::JsonObject SyncSlave::receive_command(SyncRelay& relay) {
  // The wait for the master's next command is no transfer: the transport's reports of it are not
  // progress.
  struct RelayWait {
    SyncControl& control;
    explicit RelayWait(SyncControl& c) : control(c) { control.set_relay_wait(true); }
    ~RelayWait() { control.set_relay_wait(false); }
  } waiting(control_);
  return relay.receive();
}

void SyncSlave::require_state(int state, const std::u16string& command) const {
  if (state_ != state) throw SyncError(error_code::kInvalidContext, command);
}

SyncSlave::Reply SyncSlave::answer(const service::JsonObject& message) {
  std::u16string command = message.get_text(u"command");
  if (command == u"stat") {
    require_state(0, command);
    return answer_stat();
  }
  if (command == u"get") {
    require_state(1, command);
    return answer_get();
  }
  if (command == u"put") {
    require_state(1, command);
    return answer_put(message);
  }
  if (command == u"end") {
    require_state(1, command);
    return answer_end(message);
  }
  throw SyncError(error_code::kUnknownCommand, command);
}

SyncSlave::Reply SyncSlave::answer_stat() {
  // As a master, this device may have left new entries with claimed ids (see SyncMaster).
  database_.settle_claimed_ids();
  database_.get_db_stat(snapshot_);
  Reply reply;
  reply.answer.set_int(u"version", static_cast<std::int32_t>(snapshot_.store.version));
  reply.answer.set_int(u"modified", static_cast<std::int32_t>(snapshot_.store.modified));
  if (snapshot_.store.version == 0) reply.answer.set_int(u"size", 0);
  state_ = 1;
  return reply;
}

SyncSlave::Reply SyncSlave::answer_get() {
  Reply reply;
  if (!sending_) {
    database_.get_database(snapshot_);
    outgoing_ = encode_for_peer(database_, snapshot_.store);
    snapshot_.release_lists();
    sending_ = true;
    outgoing_position_ = 0;
    reply.answer.set_int(u"size", static_cast<std::int32_t>(outgoing_.size()));
    control_.begin_transfer(TransferDirection::Sending,
                            static_cast<std::int64_t>(outgoing_.size()));
  } else {
    database_.check_db_stat(snapshot_);
  }
  std::size_t length = chunk_length(outgoing_position_, outgoing_.size(), false);
  std::size_t after = outgoing_position_ + length;
  bool more = after < outgoing_.size();
  reply.answer.set_bool(u"next", more);
  reply.answer.set_text(u"data",
                        service::base64_encode(outgoing_.data() + outgoing_position_, length));
  if (more) {
    outgoing_position_ = after;
    reply.progress = static_cast<std::int64_t>(after);
  } else {
    reply.progress = static_cast<std::int64_t>(outgoing_.size());
    reply.last_chunk = true;
    std::string().swap(outgoing_);
    sending_ = false;
    outgoing_position_ = 0;
  }
  return reply;
}

SyncSlave::Reply SyncSlave::answer_put(const service::JsonObject& message) {
  database_.check_db_stat(snapshot_);
  if (incoming_marker_ == -1) incoming_marker_ = 0;
  if (incoming_marker_ == 0) {
    control_.begin_transfer(TransferDirection::Receiving, 0);
    incoming_.clear();
  }
  std::string chunk = service::base64_decode(message.get_text(u"data"));
  check_stream_size(static_cast<std::int64_t>(incoming_.size() + chunk.size()), max_stream_bytes_);
  incoming_ += chunk;
  bool more = message.get_bool(u"next");
  incoming_marker_ = more ? static_cast<std::int64_t>(incoming_.size()) : -1;
  // The sender's "size" counts the bytes that follow the chunk that carries it.
  if (auto size = static_cast<std::uint32_t>(message.get_int(u"size")); size != 0) {
    const std::int64_t total = static_cast<std::int64_t>(incoming_.size()) + size;
    check_stream_size(total, max_stream_bytes_);
    control_.set_total(total);
  }
  Reply reply;
  reply.progress = static_cast<std::int64_t>(incoming_.size());
  reply.last_chunk = !more;
  return reply;
}

SyncSlave::Reply SyncSlave::answer_end(const service::JsonObject& message) {
  // An upload whose last chunk never came is not stored, and the master must not take the sync
  // for a success.
  if (incoming_marker_ > 0) throw SyncError(error_code::kInvalidContext, u"end");
  if (incoming_marker_ == -1) {
    decode_from_peer(database_, incoming_, snapshot_);
    std::string().swap(incoming_);
    incoming_marker_ = 0;
    // The master's mapping of this device's pending entries lets the live objects follow them;
    // without one (or with one that does not fit) put_database renumbers none of them and
    // leaves them unable to overwrite another entry.
    const std::uint32_t version = snapshot_.store.version;
    try {
      database_.put_database(snapshot_, read_mapping_fields(message).value_or(IdMapping{}));
    } catch (...) {
      // The snapshot takes the stored version once the content was replaced: a failure after
      // that (the save) leaves this side stored all the same.
      stored_ = snapshot_.store.version != version;
      throw;
    }
    stored_ = true;
  }
  Reply reply;
  reply.answer.set_int(u"version", static_cast<std::int32_t>(snapshot_.store.version));
  reply.answer.set_int(u"modified", static_cast<std::int32_t>(snapshot_.store.modified));
  state_ = -1;
  return reply;
}

}  // namespace tovr::sync
