/*
 * Drives EventThread from worker threads, with the test's thread as the consumer. Workers post
 * events, make calls that block until the consumer's handler has run, and make asks that stay
 * blocked until answer is given. TestEvents records each delivery with its sender, counts notify
 * calls and runs the handlers a test plugs in. The tests cover delivery order, errors carried back
 * to the sender, queue capacity, discarding one worker's events, and typed access through
 * MessageData.
 */
#include "core/event_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "test_worker.h"

// In these tests the test's own thread is the consumer: it waits until the expected messages are
// queued and then drains, as the user-interface thread does when notify wakes it.
namespace tovr::service {
namespace {

using test::describe;
using test::eventually;
using test::Flag;
using test::Recorder;
using test::RunningWorker;
using test::TestWorker;
using test::WorkerProbe;
using thread::kForever;
using Strings = std::vector<std::string>;

class TestEvents : public EventThread {
 public:
  using Handler = std::function<void(const std::u16string& name, MessageData, WorkerThread&)>;
  // Set before anything is sent; they run on the consumer.
  Handler call_handler;
  Handler ask_handler;  // unset: the base class answers with cancel
  std::function<void()> event_hook;

  // Consumer thread only.
  Strings delivered;
  // A null entry means the message was posted from a thread that is not a worker, as in the first
  // test.
  std::vector<WorkerThread*> senders;

  // Atomic because messages are posted from more than one thread.
  std::atomic<int> notifications{0};

 protected:
  // Each delivery is recorded as one string, "event <name> <compact JSON>", so a whole sequence
  // can be compared at once.
  void on_event(const std::u16string& name, const JsonObject& parameters,
                WorkerThread* sender) override {
    delivered.push_back("event " + to_system_utf8(name) + " " + parameters.to_json());
    senders.push_back(sender);
    if (event_hook) event_hook();
  }
  void on_call(const std::u16string& name, MessageData data, WorkerThread& sender) override {
    delivered.push_back("call " + to_system_utf8(name));
    senders.push_back(&sender);
    if (call_handler) call_handler(name, data, sender);
  }
  void on_ask(const std::u16string& name, MessageData data, WorkerThread& sender) override {
    delivered.push_back("ask " + to_system_utf8(name));
    senders.push_back(&sender);
    // With no ask_handler set, the base class answers the ask with cancel.
    if (ask_handler)
      ask_handler(name, data, sender);
    else
      EventThread::on_ask(name, data, sender);
  }
  void notify() noexcept override { ++notifications; }

 public:
  // Lets an ask_handler run the base behaviour, which is protected.
  void base_on_ask(const std::u16string& name, MessageData data, WorkerThread& sender) {
    EventThread::on_ask(name, data, sender);
  }
};

// Waits until count messages are queued, then delivers them.
void drain_when_queued(TestEvents& events, std::size_t count) {
  EXPECT_TRUE(eventually([&] { return events.queue().size() >= count; }));
  EXPECT_TRUE(events.drain());
}

TEST(EventThread, EventsArriveInOrderWithSenderAndParameters) {
  TestEvents events;
  WorkerProbe probe;
  // Posted from the test's thread, so its recorded sender is null.
  events.post_event(u"from_test", JsonObject{{u"a", u"1"}});  // this thread is no worker
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    events.post_event(u"progress", JsonObject{{u"ratio", u"512"}, {u"mesg", u"h\u00e9"}});
    events.post_event(u"done", {});
    return true;
  });
  worker->post_task(u"report", {}, kForever);
  drain_when_queued(events, 3);
  EXPECT_FALSE(events.drain());
  // Keys come out sorted ("mesg" before "ratio"), and the non-ASCII text comes out as UTF-8.
  EXPECT_EQ(events.delivered, (Strings{R"(event from_test {"a":"1"})",
                                       "event progress {\"mesg\":\"h\xC3\xA9\",\"ratio\":\"512\"}",
                                       "event done {}"}));
  EXPECT_EQ(events.senders, (std::vector<WorkerThread*>{nullptr, &*worker, &*worker}));
  // One notify for each queued message, whichever thread posted it.
  EXPECT_EQ(events.notifications.load(), 3);
}

TEST(EventThread, CallRunsTheHandlerAndReturnsWhatItWrote) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  events.call_handler = [&](const std::u16string&, MessageData data, WorkerThread& sender) {
    // While the handler runs, the sender's pending message is this very call, and its data points
    // at the worker's own object.
    const auto pending = sender.pending_message();
    const bool is_this_call = pending && pending->kind == MessageKind::call &&
                              pending->name == u"fill" &&
                              pending->data.get<JsonObject>() == data.get<JsonObject>();
    results.add(is_this_call ? "pending" : "not pending");
    auto& object = data.as<JsonObject>();
    // The worker reads "hi!" right after call returns, so call blocks until the handler has
    // written its answer.
    object.set_text(u"out", object.get_text(u"in") + u"!");
  };
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    JsonObject data{{u"in", u"hi"}};
    events.call(u"fill", &data);
    results.add(to_system_utf8(data.get_text(u"out")));
    return true;
  });
  worker->post_task(u"task", {}, kForever);
  drain_when_queued(events, 1);
  ASSERT_TRUE(results.wait_for(2));
  EXPECT_EQ(results.entries(), (Strings{"pending", "hi!"}));
  EXPECT_FALSE(worker->pending_message());
}

TEST(EventThread, HandlerErrorsReachTheSenderWithTheirClassName) {
  const struct {
    const char16_t* name;
    bool ask;
    std::function<void()> raise;
    const char* seen_by_sender;
  } cases[] = {
      {u"wallet", false, [] { throw wallet::WalletError(u"InvalidKey"); },
       "holder WalletError/InvalidKey: Incorrect Master Password"},
      {u"canceled", false, [] { throw OperationCanceled(); }, "fresh OperationCanceled"},
      {u"std", false, [] { throw std::runtime_error("bad snapshot"); },
       "holder StdError: bad snapshot"},
      {u"ask_wallet", true, [] { throw wallet::WalletError(u"TypeNameExists"); },
       "holder WalletError/TypeNameExists: Type with the same name already exists"},
      {u"ask_canceled", true, [] { throw OperationCanceled(); }, "fresh OperationCanceled"},
  };
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  auto raise_for = [&](const std::u16string& name, MessageData, WorkerThread&) {
    for (const auto& c : cases)
      if (name == c.name) c.raise();
  };
  events.call_handler = raise_for;
  events.ask_handler = raise_for;  // an ask whose handler fails is released at once
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string& name, const JsonObject&) {
    bool ask = false;
    for (const auto& c : cases)
      if (name == c.name) ask = c.ask;
    JsonObject data;
    try {
      if (ask)
        events.ask(name, &data);
      else
        events.call(name, &data);
      results.add("returned");
    } catch (const OperationCanceled& e) {
      // The typeid test separates a plain OperationCanceled from a subclass. Cancellation crosses
      // to the worker as itself, while other errors arrive as an ErrorHolder that keeps the
      // original class name.
      results.add(typeid(e) == typeid(OperationCanceled) ? "fresh OperationCanceled" : "other");
    } catch (const ErrorHolder& e) {
      results.add("holder " + describe(e));
    } catch (const Exception& e) {
      results.add("other " + describe(e));
    }
    return true;
  });
  std::size_t count = 0;
  for (const auto& c : cases) {
    worker->post_task(c.name, {}, kForever);
    drain_when_queued(events, 1);
    // One task per case, each drained and answered before the next is posted, so results line up
    // with cases.
    ASSERT_TRUE(results.wait_for(++count)) << c.seen_by_sender;
    EXPECT_EQ(results.entries().back(), c.seen_by_sender);
  }
}

TEST(EventThread, AskStaysBlockedUntilAnswered) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  // The handler leaves the ask unanswered, so the worker stays blocked until answer is called
  // below.
  events.ask_handler = [](const std::u16string&, MessageData, WorkerThread&) {};  // answer later
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    JsonObject question{{u"type", u"login"}};
    try {
      events.ask(u"ask_user", &question);
      results.add("answered " + to_system_utf8(question.get_text(u"username")));
    } catch (const OperationCanceled&) {
      results.add("canceled");
    }
    return true;
  });
  const struct {
    bool ok;
    const char* result;
  } cases[] = {{true, "answered ann"}, {false, "canceled"}};
  std::size_t count = 0;
  for (const auto& c : cases) {
    worker->post_task(u"login", {}, kForever);
    drain_when_queued(events, 1);
    const auto pending = worker->pending_message();  // still blocked after the handler ran
    ASSERT_TRUE(pending) << c.result;
    EXPECT_EQ(pending->kind, MessageKind::ask);
    EXPECT_EQ(pending->name, u"ask_user");
    EXPECT_TRUE(worker->is_busy());
    // The consumer writes its reply into the ask's data before answering. answer with true makes
    // ask return normally, and false makes it throw OperationCanceled.
    pending->data.as<JsonObject>().set_text(u"username", u"ann");  // as a dialog would
    events.answer(*worker, c.ok);
    ASSERT_TRUE(results.wait_for(++count)) << c.result;
    EXPECT_EQ(results.entries().back(), c.result);
  }
}

TEST(EventThread, AnAskCanceledByItsHandlerReleasesOnlyThatAsk) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  Flag go_on;
  // The base class answers the ask with cancel, which releases the worker at once; the handler
  // returns only after the worker has woken, so the end of the ask's delivery (which finds the
  // cancel error) comes late. It must not leave a release behind for the worker's next call.
  events.ask_handler = [&](const std::u16string& name, MessageData data, WorkerThread& sender) {
    events.base_on_ask(name, data, sender);
    EXPECT_TRUE(results.wait_for(1));
  };
  events.call_handler = [](const std::u16string&, MessageData data, WorkerThread&) {
    data.as<JsonObject>().set_text(u"handled", u"yes");
  };
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    JsonObject question;
    try {
      events.ask(u"ask_user", &question);
      results.add("answered");
    } catch (const OperationCanceled&) {
      results.add("canceled");
    }
    go_on.wait();
    JsonObject data;
    events.call(u"next", &data);
    results.add("next " + to_system_utf8(data.get_text(u"handled")));
    return true;
  });
  worker->post_task(u"task", {}, kForever);
  drain_when_queued(events, 1);
  go_on.set();
  // After go_on, the worker's next call is the only message queued, so a leftover release from the
  // canceled ask would show up as "next" returning without "handled".
  ASSERT_TRUE(eventually([&] { return events.queue().size() == 1; }));
  const auto pending = worker->pending_message();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->name, u"next");
  EXPECT_TRUE(events.drain());
  ASSERT_TRUE(results.wait_for(2));
  EXPECT_EQ(results.entries(), (Strings{"canceled", "next yes"}));
}

TEST(EventThread, AnswerBeforeDeliveryTakesTheAskOutOfTheQueue) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    // The question lives on the worker's stack. Once the worker is released it is gone, so the
    // queued ask must leave the queue and never reach the handler.
    JsonObject question{{u"type", u"login"}};  // gone once the worker moves on
    try {
      events.ask(u"ask_user", &question);
      results.add("answered");
    } catch (const OperationCanceled&) {
      results.add("canceled");
    }
    return true;
  });
  worker->post_task(u"login", {}, kForever);
  ASSERT_TRUE(eventually([&] { return events.queue().size() == 1; }));
  ASSERT_TRUE(worker->pending_message());
  events.answer(*worker, false);  // as a session abandoning the thread does
  EXPECT_EQ(events.queue().size(), 0u);
  ASSERT_TRUE(results.wait_for(1));
  EXPECT_EQ(results.entries(), Strings{"canceled"});
  EXPECT_FALSE(events.drain());  // the handler never sees the dead question
  EXPECT_TRUE(events.delivered.empty());
}

TEST(EventThread, CallIsQueuedAtOnceWhenOnlyEventsWouldWait) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  // Fills the queue to capacity with events before the worker makes its call.
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) events.post_event(u"filler", {});
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    JsonObject data;
    events.call(u"get", &data);
    results.add("released");
    return true;
  });
  worker->post_task(u"task", {}, kForever);
  // The call is queued beyond capacity, one above kCapacity, and no poster is left waiting.
  ASSERT_TRUE(eventually([&] { return events.queue().size() == EventQueue::kCapacity + 1; }));
  EXPECT_EQ(events.queue().waiting_posters(), 0u);
  const auto pending = worker->pending_message();  // the consumer is never held up by the sender
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->name, u"get");
  EXPECT_TRUE(events.drain());
  ASSERT_TRUE(results.wait_for(1));
  EXPECT_EQ(events.delivered.back(), "call get");
}

TEST(EventThread, DiscardRemovesOnlyTheWaitingEventsOfThatWorker) {
  TestEvents events;
  WorkerProbe probe;
  Recorder results;
  // Sent from the test's thread, so discarding the worker's events must keep it.
  events.post_event(u"from_test", {});
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string& name, const JsonObject&) {
    if (name == u"others") {
      events.post_event(u"a1", {});
      events.post_event(u"a2", {});
      JsonObject data;
      events.call(u"a3", &data);
    } else {
      events.post_event(u"b1", {});
      // Drops b1; b2 is posted afterwards and survives.
      events.discard_events_from();  // the calling worker's own events
      events.post_event(u"b2", {});
    }
    results.add(to_system_utf8(name));
    return true;
  });
  worker->post_task(u"others", {}, kForever);
  // Queued are from_test, a1, a2 and the call a3, four in all.
  ASSERT_TRUE(eventually([&] { return events.queue().size() == 4; }));
  // Only a1 and a2 go. The call a3 stays because it is not an event, and from_test stays because
  // another sender posted it.
  events.discard_events_from(&*worker);
  EXPECT_EQ(events.queue().size(), 2u);
  EXPECT_TRUE(events.drain());
  ASSERT_TRUE(results.wait_for(1));

  worker->post_task(u"self", {}, kForever);
  ASSERT_TRUE(results.wait_for(2));
  EXPECT_TRUE(events.drain());
  EXPECT_EQ(events.delivered, (Strings{"event from_test {}", "call a3", "event b2 {}"}));
}

TEST(EventThread, FullQueueHoldsBackThePosterUntilOneMessageIsTaken) {
  TestEvents events;
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) events.post_event(u"filler", {});
  Flag posted;
  std::thread poster([&] {
    events.post_event(u"late", {});
    posted.set();
  });
  EXPECT_TRUE(eventually([&] { return events.queue().waiting_posters() == 1; }));
  EXPECT_EQ(events.queue().size(), EventQueue::kCapacity);
  EXPECT_FALSE(posted.is_set());

  // The hook runs during the first delivery and waits for the poster, proving that taking one
  // message frees a held-back poster while the drain is still running.
  bool released_by_first_take = false;
  events.event_hook = [&] {
    if (events.delivered.size() == 1) released_by_first_take = posted.wait();
  };
  EXPECT_TRUE(events.drain());
  poster.join();
  EXPECT_TRUE(released_by_first_take);
  ASSERT_EQ(events.delivered.size(), EventQueue::kCapacity + 1);
  EXPECT_EQ(events.delivered.back(), "event late {}");
}

TEST(EventThread, CallsAndAsksComeOnlyFromWorkers) {
  TestEvents events;
  JsonObject data;
  // From a thread that is not a worker, call and ask throw InternalError and queue nothing.
  EXPECT_THROW(events.call(u"get", &data), InternalError);
  EXPECT_THROW(events.ask(u"ask_user", &data), InternalError);
  EXPECT_EQ(events.queue().size(), 0u);
}

// get<T> gives a pointer only when T matches the type that was sent, with const counting. An
// object sent const yields only const access, and as<T> throws InternalError on a mismatch.
TEST(MessageData, ReadsOnlyAsTheTypeThatWasSent) {
  JsonObject object;
  std::u16string text;
  const Exception error = wallet::WalletError(u"InvalidKey");
  const MessageData json(&object), string(&text), read_only(&error), none;

  EXPECT_EQ(json.get<JsonObject>(), &object);
  EXPECT_EQ(json.get<const JsonObject>(), &object);
  EXPECT_EQ(json.get<std::u16string>(), nullptr);
  EXPECT_EQ(string.get<std::u16string>(), &text);
  EXPECT_EQ(read_only.get<const Exception>(), &error);
  EXPECT_EQ(read_only.get<Exception>(), nullptr);  // sent const: cannot be filled in
  EXPECT_EQ(none.get<JsonObject>(), nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_THROW(string.as<JsonObject>(), InternalError);
}

}  // namespace
}  // namespace tovr::service
