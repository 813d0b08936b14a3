#include "core/client/session_link.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// Requests whose parts stay within this are sent encrypted only; larger ones compressed too.
constexpr std::size_t kCompressAbove = 0x100000;

std::uint32_t FlagsFor(const TCSDataPacket& packet) {
  const std::size_t size = packet.lpData.size() + packet.lpData2.size();
  return size <= kCompressAbove ? kPacketFlagCBC : kPacketFlagCBC | kPacketFlagCompressed;
}

}  // namespace

struct SessionLink::Impl {
  struct Op {
    bool connect = false;
    SessionLinkSettings settings;  // connect
    TCSDataPacket request;         // request
    Done done;
  };

  SessionLink& owner;
  Poster poster;
  // Lives as long as the link; the callables posted hold it weakly, so that those that run after
  // the link is gone do nothing.
  std::shared_ptr<SessionLink*> alive;
  ProtocolClient client{ProtocolClient::kNoTimeout};

  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<Op> queue;
  bool running = false;  // the thread works on an operation taken from the queue
  bool open = false;     // as the owner sees it: a Close or Cancel makes it false at once
  bool cancel = false;   // a Cancel or Close the thread has not handled yet
  bool stop = false;
  std::optional<TKey256> new_key;
  std::vector<Done> cancelled;  // dones of operations cancelled before they started

  std::thread thread;

  Impl(SessionLink& link, Poster post)
      : owner(link), poster(std::move(post)), alive(std::make_shared<SessionLink*>(&link)) {}

  // Hands fn to the owner's thread, where it runs only while the link exists.
  void Post(std::function<void()> fn) {
    poster([weak = std::weak_ptr<SessionLink*>(alive), fn = std::move(fn)] {
      if (weak.lock()) fn();
    });
  }
  void PostDone(Done done, Result result) {
    if (!done) return;
    Post([done = std::move(done), result = std::make_shared<Result>(std::move(result))]() mutable {
      done(std::move(*result));
    });
  }
  static Result Make(SessionLink::Outcome outcome, std::string error = {}) {
    Result result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
  }
  void PostClosed() {
    Post([link = &owner] {
      if (link->OnClosed) link->OnClosed();
    });
  }

  void Run() {
    for (;;) {
      Op op;
      bool have_op = false;
      bool idle = false;
      std::vector<Done> abandoned;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] {
          return stop || cancel || !queue.empty() || new_key || !cancelled.empty() || client.IsOpen();
        });
        if (stop) return;
        abandoned.swap(cancelled);
        if (cancel) {
          // Cleared under the lock, so that a Cancel after this point is not lost.
          cancel = false;
          client.ClearCancel();
          client.Close();
          open = false;
        }
        if (new_key) {
          client.SetKey(*new_key, true);
          new_key.reset();  // the key wipes itself
        }
        if (!queue.empty()) {
          op = std::move(queue.front());
          queue.pop_front();
          running = true;
          have_op = true;
        } else {
          idle = client.IsOpen();
        }
      }
      for (Done& done : abandoned) PostDone(std::move(done), Make(Outcome::Cancelled));
      if (have_op) {
        Result result = op.connect ? RunConnect(op.settings) : RunRequest(op.request);
        op.request.Finalize();
        std::lock_guard lock(mutex);
        running = false;
        if (op.connect && result.outcome == Outcome::Answer) open = !cancel;
        if (result.outcome != Outcome::Answer) open = client.IsOpen() && open;
        PostDone(std::move(op.done), std::move(result));
      } else if (idle) {
        WaitBetweenRequests();
      }
    }
  }

  Result RunConnect(const SessionLinkSettings& settings) {
    try {
      ClientTlsSettings tls;
      tls.enabled = settings.tls;
      tls.allow_tls12 = true;
      tls.verify_peer = settings.verify_peer;
      tls.verify = settings.verify;
      tls.verify_host = settings.verify_host;
      client.SetTls(tls);
      client.SetConnectTimeout(settings.connect_timeout);
      client.Connect(settings.host, settings.port, settings.local_address);
      client.SetKey(settings.initial_key ? *settings.initial_key : Deployment().initial_transport_key, false);
      return Make(Outcome::Answer);
    } catch (const ECancelled&) {
      client.Close();
      return Make(Outcome::Cancelled);
    } catch (const std::exception& e) {
      client.Close();
      return Make(Outcome::Failed, e.what());
    }
  }

  Result RunRequest(TCSDataPacket& request) {
    MemoryStream frame;
    try {
      request.SaveToStream(frame, client.Key(), FlagsFor(request));
    } catch (const std::exception& e) {
      // Nothing was sent: the connection stands.
      request.Finalize();
      return Make(Outcome::Failed, e.what());
    }
    // The parts may hold secrets: gone once encoded. The frame is wiped by its stream.
    request.Finalize();
    try {
      client.SendBytes(std::string_view(reinterpret_cast<const char*>(frame.Memory()), frame.Size()));
      frame.Clear();
      Result result;
      switch (client.Read(result.packet)) {
        case ProtocolClient::ReadResult::Packet:
          result.outcome = Outcome::Answer;
          return result;
        case ProtocolClient::ReadResult::Closed:
          client.Close();
          return Make(Outcome::Closed);
        case ProtocolClient::ReadResult::TimedOut:
          break;
      }
      client.Close();
      return Make(Outcome::Failed, "No answer from the server");
    } catch (const ECancelled&) {
      client.Close();
      return Make(Outcome::Cancelled);
    } catch (const std::exception& e) {
      client.Close();
      return Make(Outcome::Failed, e.what());
    }
  }

  // A read that a request (Wake) interrupts; a close or a frame that answers nothing is
  // reported at once.
  void WaitBetweenRequests() {
    TCSDataPacket packet;
    ProtocolClient::WaitResult end = ProtocolClient::WaitResult::Woken;
    try {
      end = client.WaitForFrame(packet);
    } catch (const ECancelled&) {
      return;  // the loop closes the connection
    } catch (const std::exception&) {
      end = ProtocolClient::WaitResult::Closed;  // a frame out of the limits, or one that does not decode
    }
    switch (end) {
      case ProtocolClient::WaitResult::Woken:
        return;
      case ProtocolClient::WaitResult::Packet:
        Post([link = &owner, unsolicited = std::make_shared<TCSDataPacket>(std::move(packet))]() mutable {
          if (link->OnUnsolicited) link->OnUnsolicited(std::move(*unsolicited));
        });
        return;
      case ProtocolClient::WaitResult::Closed:
        break;
    }
    client.Close();
    {
      std::lock_guard lock(mutex);
      // A close the owner asked for meanwhile is not reported.
      if (!open || cancel) return;
      open = false;
    }
    PostClosed();
  }

  // Under mutex: ends what runs or waits; the thread closes the connection.
  void CancelLocked() {
    for (Op& op : queue) {
      op.request.Finalize();
      cancelled.push_back(std::move(op.done));
    }
    queue.clear();
    cancel = true;
    open = false;
    client.Cancel();
  }
};

SessionLink::SessionLink(Poster poster) : impl_(std::make_unique<Impl>(*this, std::move(poster))) {
  impl_->thread = std::thread([this] { impl_->Run(); });
}

SessionLink::~SessionLink() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    impl_->client.Cancel();
    for (Impl::Op& op : impl_->queue) op.request.Finalize();
  }
  impl_->wake.notify_all();
  impl_->thread.join();
  impl_->client.Close();
}

void SessionLink::Connect(const SessionLinkSettings& settings, Done done) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running || !impl_->queue.empty() || impl_->open) impl_->CancelLocked();
    Impl::Op op;
    op.connect = true;
    op.settings = settings;
    op.done = std::move(done);
    impl_->queue.push_back(std::move(op));
  }
  impl_->wake.notify_all();
}

void SessionLink::Request(TCSDataPacket request, Done done) {
  {
    std::lock_guard lock(impl_->mutex);
    std::string refusal;
    if (impl_->running || !impl_->queue.empty()) {
      refusal = "Another request is waiting for its answer";
    } else if (!impl_->open) {
      refusal = "Not connected";
    }
    if (!refusal.empty()) {
      request.Finalize();
      impl_->PostDone(std::move(done), Impl::Make(Outcome::Failed, refusal));
      return;
    }
    Impl::Op op;
    op.request = std::move(request);
    op.done = std::move(done);
    impl_->queue.push_back(std::move(op));
    impl_->client.Wake();
  }
  impl_->wake.notify_all();
}

void SessionLink::SetKey(const TKey256& key) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->new_key = key;
    impl_->client.Wake();
  }
  impl_->wake.notify_all();
}

void SessionLink::Cancel() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->CancelLocked();
  }
  impl_->wake.notify_all();
}

void SessionLink::Close() { Cancel(); }

bool SessionLink::IsOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open;
}

}  // namespace kx
