/*
 * A single thread runs Serve, which polls a wake pipe, the listener and the current client socket.
 * The public methods run on the test's threads: they touch only what mutex_ guards, and those that
 * need the loop's attention then write a byte to the pipe. A complete frame is deciphered, logged
 * and given to Handle, which takes a scripted answer or performs the key agreement; SendAnswer
 * delays, builds and sends. The Connection belongs to the serving thread alone, so its key and
 * assembler need no lock, and nothing is sent while the mutex is held.
 */
#include "tests/support/console/fake_kx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/deployment.h"
#include "core/base/number_text.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/frame_assembler.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx::test {

namespace {

// Bounds the waits of the tests' helpers, so that a broken test fails instead of hanging.
constexpr auto kWaitBound = std::chrono::seconds(20);

// Takes the descriptor by reference and sets it to -1, so a second call does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a write
// to a closed peer into an error; otherwise SIGPIPE could end the whole test process.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// One client connection: its socket, the frame under way and the key in force.
struct FakeKxServer::Connection {
  int fd = -1;
  // The lower limit holds until the key exchange succeeds; Handle then raises it.
  FrameAssembler assembler{kMaxFrameLengthBeforeKey};
  TKey256 key = Deployment().initial_transport_key;
  TECDH ecdh;

  explicit Connection(int socket) : fd(socket) { ecdh.Initialize(); }
  ~Connection() { CloseFd(fd); }
};

// The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
// back. The thread starts last, when all it uses is ready. A throwing constructor gets no
// destructor call, so the listener is closed by hand.
FakeKxServer::FakeKxServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    CloseFd(listener_);
    throw std::runtime_error("FakeKxServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set before the wake, so the woken thread finds it. The descriptors are closed only
// after the join, because the thread polls them until it ends.
FakeKxServer::~FakeKxServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  CloseFd(listener_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

// A failed write may be ignored: the pipe does not block, and when it is full it already holds
// bytes that wake the loop.
void FakeKxServer::Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
}

// Needs no wake, since scripts are looked up only when a request arrives.
void FakeKxServer::Script(std::uint32_t code, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  scripts_[code].push_back(std::move(answer));
}

void FakeKxServer::Push(FakeAnswer frame) {
  {
    std::lock_guard lock(mutex_);
    pushes_.push_back(std::move(frame));
  }
  Wake();
}

void FakeKxServer::CloseConnection() {
  {
    std::lock_guard lock(mutex_);
    close_requested_ = true;
  }
  Wake();
}

std::vector<FakeRequest> FakeKxServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts over the server's whole life and all its connections, the key agreement included: the
// first request after one ordinary agreement is number 3.
bool FakeKxServer::WaitForRequests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitBound, [&] { return requests_.size() >= count; });
}

int FakeKxServer::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int FakeKxServer::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool FakeKxServer::WaitForEnded(int count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitBound, [&] { return ended_ >= count; });
}

// Locks mutex_ itself, so the caller must not hold it. A null pointer is ignored, which counts
// each connection once. The socket is closed before ended_ rises, so whoever sees the new count
// can rely on the close.
void FakeKxServer::EndConnection(std::unique_ptr<Connection>& connection) {
  if (!connection) return;
  connection.reset();
  std::lock_guard lock(mutex_);
  ++ended_;
  changed_.notify_all();
}

void FakeKxServer::Serve() {
  std::unique_ptr<Connection> connection;
  std::array<Byte, 64 * 1024> buffer{};
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    std::array<pollfd, 3> fds{};
    fds[0] = {wake_[0], POLLIN, 0};
    fds[1] = {listener_, POLLIN, 0};
    // poll skips a negative descriptor and leaves its revents at 0, so the third slot is idle
    // without a client.
    fds[2] = {connection ? connection->fd : -1, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char drained[64];
      // Reads until the non-blocking pipe is empty. This comes before the queues are taken, so a
      // byte written later wakes the next poll and no push is missed.
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    std::deque<FakeAnswer> pushes;
    bool close_now = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      pushes.swap(pushes_);
      close_now = std::exchange(close_requested_, false);
    }
    // Pushes taken while no client is connected are dropped. If one fails or asks for a close, the
    // rest of the batch goes with the connection.
    if (connection) {
      for (const FakeAnswer& push : pushes) {
        if (!SendAnswer(*connection, push.code.value_or(0), push)) {
          EndConnection(connection);
          break;
        }
      }
    }
    // Comes after the pushes, so a notice queued together with a close still goes out first.
    if (close_now) EndConnection(connection);
    if ((fds[1].revents & POLLIN) != 0) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        EndConnection(connection);
        const int on = 1;
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection = std::make_unique<Connection>(accepted);
        std::lock_guard lock(mutex_);
        ++accepted_;
        changed_.notify_all();
      }
      continue;  // the new connection's bytes are read on the next pass
    }
    // A push or a close above may have ended the connection that fds[2] was filled from.
    if (!connection || fds[2].revents == 0) continue;
    const ssize_t got = ::recv(connection->fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      EndConnection(connection);
      continue;
    }
    std::span<const Byte> bytes(buffer.data(), static_cast<std::size_t>(got));
    // One read can hold several frames or a part of one. With one and a half frames, the first is
    // handled and the half stays in the assembler until more arrives. Handling a frame can end the
    // connection, hence the test on each turn.
    while (connection && !bytes.empty()) {
      bytes = bytes.subspan(connection->assembler.Feed(bytes));
      if (connection->assembler.Status() == FrameStatus::NeedMore) break;
      if (connection->assembler.Status() != FrameStatus::Complete) {
        // As the server does with a frame it cannot read: drop the connection.
        EndConnection(connection);
        break;
      }
      MemoryStream body = connection->assembler.TakeBody();
      FakeRequest request;
      // The flags word is read from the body's first four bytes before the packet is parsed; a
      // shorter body gives 0.
      request.flags = body.Size() >= 4 ? LoadLE32(body.Memory()) : 0;
      TCSDataPacket packet;
      try {
        packet.LoadFromStream(body, connection->key);
      } catch (const std::exception&) {
        EndConnection(connection);
        break;
      }
      request.code = packet.dwRequestType;
      request.text = packet.GetText();
      request.data = packet.GetData();
      request.data2 = packet.GetData2();
      {
        std::lock_guard lock(mutex_);
        // Logged before it is answered, so WaitForRequests also sees requests whose answer is held
        // or delayed.
        requests_.push_back(request);
        changed_.notify_all();
      }
      if (!Handle(*connection, request)) EndConnection(connection);
    }
  }
  EndConnection(connection);
}

bool FakeKxServer::Handle(Connection& connection, const FakeRequest& request) {
  std::optional<FakeAnswer> scripted;
  {
    std::lock_guard lock(mutex_);
    // The last answer stays in the queue. One scripted after it has already been used therefore
    // comes one request late: with a used, then b added, the next request gets a again and the one
    // after it b.
    if (auto it = scripts_.find(request.code); it != scripts_.end() && !it->second.empty()) {
      scripted = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
  }
  if (scripted) return SendAnswer(connection, request.code, *scripted);

  FakeAnswer answer;
  if (request.code == kRequestTransportMode) {
    // The server's curve and public key, as the real server answers a mode with ECDH.
    answer.text = IntToText(connection.ecdh.NID());
    answer.data = connection.ecdh.GetPublicKey();
    return SendAnswer(connection, request.code, answer);
  }
  if (request.code == kRequestKeyExchange) {
    SecureString secret;
    // A peer key that cannot be used is answered with status 1; the key and the length limit stay
    // as they were and the connection stays open.
    try {
      connection.ecdh.SetPeerKey(request.data);
      secret = connection.ecdh.GetCommonSecret();
      answer.text = "OK";
    } catch (const std::exception& error) {
      answer.status = 1;
      answer.text = error.what();
    }
    // The answer goes out under the old key; every later frame uses the derived one.
    if (!SendAnswer(connection, request.code, answer)) return false;
    if (answer.status == 0) {
      connection.key = TransportKeyFromSecret(secret);
      connection.assembler.SetMaxLength(MaxFrameLength());
    }
    return true;
  }
  answer.status = 1;
  answer.text = "FakeKxServer: no answer scripted for " + IntToText(request.code);
  return SendAnswer(connection, request.code, answer);
}

// Returns false when the connection must end: sending failed, the server is stopping, or the
// answer asks for a close. The caller does the closing.
bool FakeKxServer::SendAnswer(Connection& connection, std::uint32_t request_code, const FakeAnswer& answer) {
  // Sleeps on the wake pipe, so that the destructor does not wait for the delay. A push or a
  // close asked for meanwhile waits for the main loop, which looks at its queues on every pass.
  const auto deadline = std::chrono::steady_clock::now() + answer.delay;
  bool woken = false;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    pollfd wake{wake_[0], POLLIN, 0};
    // Rounded up, because a remainder below 1 ms would otherwise become a timeout of 0 and make
    // the loop spin. The cap of 60000 keeps the value within int: a delay of an hour is slept in
    // slices of a minute.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    ::poll(&wake, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000)));
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) woken = true;
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
  }
  // What woke the sleep is still to be done by the main loop, which waits on the same pipe.
  if (woken) Wake();
  if (!answer.hold) {
    if (!answer.raw.empty()) {
      if (!SendAll(connection.fd, answer.raw)) return false;
    } else {
      TCSDataPacket packet;
      packet.dwRequestType = answer.code.value_or(request_code);
      packet.dwResult = answer.status;
      if (!answer.text.empty()) packet.SetText(answer.text);
      if (!answer.data.empty()) packet.SetData(answer.data);
      if (!answer.data2.empty()) packet.SetData2(answer.data2);
      // Added in 64 bits, so that two large 32-bit sizes cannot wrap to a small sum. The text does
      // not count.
      const std::uint64_t size = std::uint64_t{packet.dwDataSize} + packet.dwDataSize2;
      const std::uint32_t flags =
          answer.flags.value_or(size <= kCompressAbove ? kPacketFlagCBC : kPacketFlagCBC | kPacketFlagCompressed);
      MemoryStream frame;
      packet.SaveToStream(frame, connection.key, flags);
      if (!SendAll(connection.fd, std::string_view(reinterpret_cast<const char*>(frame.Memory()), frame.Size()))) {
        return false;
      }
    }
  }
  return !answer.close;
}

}  // namespace kx::test
