// The inactivity guard under the TLS layer of an IMAP connection: a read or a
// write on which nothing moves for `idle` fails with the timed-out I/O error
// "no data for too long", each direction on its own deadline. It catches a
// stalled server or network long before a command's own limit (hours) does,
// and caps each write handed to the connection at 64 KiB.
//
// Internal to the IMAP session (this header pulls in Asio). Used by the one
// thread that runs the session's io_context.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <asio.hpp>

#include "sources/imap/imap_error.h"

namespace tolm::imap::idle {

inline constexpr std::size_t kMaxWrite = 65536;

// The deadline of one direction. Reads and writes come thousands a second,
// so an operation only moves `deadline`; the timer is set again when it
// goes off before the deadline of the operation then waiting, and never
// cancelled by a completion. Shared with the timer's handler, so it stays
// valid while a wait is pending.
struct Timer {
  explicit Timer(const asio::any_io_executor& executor) : sleep(executor) {}
  asio::steady_timer sleep;
  bool armed = false;    // an operation is waiting
  bool waiting = false;  // the timer has a wait pending
  std::chrono::steady_clock::time_point deadline{};
  std::function<void()> expire;  // cancels the waiting operation

  std::string debug() const { return std::string("Timer { sleep, armed: ") + (armed ? "true" : "false") + " }"; }
};

template <typename Stream>
class IdleTimeout {
 public:
  using executor_type = typename Stream::executor_type;
  using lowest_layer_type = typename Stream::lowest_layer_type;

  IdleTimeout(Stream inner, std::chrono::steady_clock::duration idle)
      : inner_(std::move(inner)),
        idle_(idle),
        read_(std::make_shared<Timer>(inner_.get_executor())),
        write_(std::make_shared<Timer>(inner_.get_executor())) {}

  IdleTimeout(IdleTimeout&&) = default;
  IdleTimeout& operator=(IdleTimeout&&) = delete;
  // A wait still pending ends now rather than at its deadline.
  ~IdleTimeout() {
    for (const auto& timer : {read_, write_}) {
      if (timer) timer->sleep.cancel();
    }
  }

  executor_type get_executor() { return inner_.get_executor(); }
  lowest_layer_type& lowest_layer() { return inner_.lowest_layer(); }
  const lowest_layer_type& lowest_layer() const { return inner_.lowest_layer(); }
  Stream& next_layer() { return inner_; }
  const Timer& read_timer() const { return *read_; }
  const Timer& write_timer() const { return *write_; }

  template <typename MutableBufferSequence, typename Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, const MutableBufferSequence& b) {
          guarded(read_, std::move(handler), [this, b](auto&& done) { inner_.async_read_some(b, std::move(done)); });
        },
        token, buffers);
  }

  template <typename ConstBufferSequence, typename Token>
  auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, const ConstBufferSequence& b) {
          const asio::const_buffer capped = first_capped(b);
          guarded(write_, std::move(handler),
                  [this, capped](auto&& done) { inner_.async_write_some(capped, std::move(done)); });
        },
        token, buffers);
  }

  std::string debug() const {
    return "IdleTimeout { inner, idle: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(idle_).count()) +
           "ms, read: " + read_->debug() + ", write: " + write_->debug() + " }";
  }

 private:
  template <typename ConstBufferSequence>
  static asio::const_buffer first_capped(const ConstBufferSequence& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      const asio::const_buffer buffer(*it);
      if (buffer.size() > 0) return asio::buffer(buffer, kMaxWrite);
    }
    return {};
  }

  template <typename Handler>
  struct OpState {
    explicit OpState(Handler h) : handler(std::move(h)) {}
    Handler handler;
    asio::cancellation_signal cancel;
    bool expired = false;
  };

  // One guarded operation: the direction's deadline runs from the start of
  // the wait; expiry cancels just this operation.
  template <typename Handler, typename Start>
  void guarded(const std::shared_ptr<Timer>& timer, Handler handler, Start start) {
    auto state = std::make_shared<OpState<Handler>>(std::move(handler));
    timer->armed = true;
    timer->deadline = std::chrono::steady_clock::now() + idle_;
    timer->expire = [state] {
      state->expired = true;
      state->cancel.emit(asio::cancellation_type::terminal);
    };
    if (!timer->waiting) wait(timer);
    start(asio::bind_cancellation_slot(state->cancel.slot(), [state, timer](std::error_code ec, std::size_t n) {
      timer->armed = false;
      timer->expire = nullptr;
      if (state->expired && ec == asio::error::operation_aborted) ec = no_data_for_too_long();
      auto done = std::move(state->handler);
      std::move(done)(ec, n);
    }));
  }

  // Sets the timer for the waiting operation's deadline; going off before
  // the deadline (an operation started since moved it), it is set again.
  static void wait(const std::shared_ptr<Timer>& timer) {
    timer->waiting = true;
    timer->sleep.expires_at(timer->deadline);
    timer->sleep.async_wait([timer](std::error_code ec) {
      timer->waiting = false;
      if (ec || !timer->armed) return;  // cancelled, or nothing is waiting
      if (std::chrono::steady_clock::now() < timer->deadline) {
        wait(timer);
        return;
      }
      auto expire = std::move(timer->expire);
      timer->expire = nullptr;
      if (expire) expire();
    });
  }

  Stream inner_;
  std::chrono::steady_clock::duration idle_;
  std::shared_ptr<Timer> read_;
  std::shared_ptr<Timer> write_;
};

}  // namespace tolm::imap::idle
