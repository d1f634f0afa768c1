// Runs a job's blocking work (the backup run, the upload, a restore, an
// import: they block on the mail server, the destinations and the disk) on
// a thread of its own, awaited from the job's coroutine. The coroutine's
// cancellation becomes a stop request on the work's std::stop_token; the
// await still ends only when the work has returned, so nothing the work
// borrows from the job (its index, its store) is released under it.
//
// The work must observe its stop token at every wait.
#pragma once

// Standard headers first: Asio chooses its frame allocator from what the
// standard library announces, and every file must make the same choice.
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace tolm::ffi::ops {

namespace detail {

// The initiation of one blocking call: installs the stop request as the
// cancellation handler, starts the thread, and completes on the awaiting
// coroutine's executor once the work has returned.
template <typename T>
struct BlockingInitiation {
  std::shared_ptr<std::stop_source> stop;
  std::function<T(std::stop_token)> work;

  template <typename Handler>
  void operator()(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.assign([stop = stop](asio::cancellation_type) { stop->request_stop(); });
    auto executor = asio::get_associated_executor(handler);
    std::thread([stop = stop, work = std::move(work), handler = std::move(handler), executor]() mutable {
      std::exception_ptr failure;
      std::shared_ptr<T> value;
      try {
        value = std::make_shared<T>(work(stop->get_token()));
      } catch (...) {
        failure = std::current_exception();
      }
      asio::post(executor, [handler = std::move(handler), failure, value]() mutable {
        asio::get_associated_cancellation_slot(handler).clear();
        std::move(handler)(failure, std::move(value));
      });
    }).detach();
  }
};

}  // namespace detail

// Named locals only: g++ 12 destroys temporaries of a co_await expression
// twice when they own resources.
template <typename T>
asio::awaitable<T> blocking_work(std::function<T(std::stop_token)> work) {
  detail::BlockingInitiation<T> initiation{std::make_shared<std::stop_source>(), std::move(work)};
  std::shared_ptr<T> outcome =
      co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::shared_ptr<T>)>(
          std::move(initiation), asio::use_awaitable);
  co_return std::move(*outcome);
}

}  // namespace tolm::ffi::ops
