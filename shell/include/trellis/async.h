#pragma once
// The asynchronous runtime: a small worker pool that runs tasks as C++20 coroutines. Waits (timers, I/O
// completions) hold no thread, so any number of tasks may be in flight.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace trellis {

template <class T = void>
using Task = asio::awaitable<T>;

// The process's worker pool (two threads), created on first use and kept for the life of the process.
asio::thread_pool& runtime();

// Starts a task on the runtime without waiting for it. An exception that escapes the task is an unrecoverable
// error: its message goes to standard error and the process ends with status 101 (a task must answer its
// call itself).
void spawn(Task<void> task);

}  // namespace trellis
