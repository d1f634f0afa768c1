#include "core/index/checkpointer.h"

#include "core/error/log.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

namespace tolm::index {

namespace {

constexpr const char* kTarget = "tolm_core::index";

}  // namespace

Checkpointer::Checkpointer(sqlite3* writer, std::filesystem::path path) : writer_(writer), path_(std::move(path)) {
  sqlite3_wal_hook(writer_, &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
  sqlite3_wal_autocheckpoint(writer_, 1000);  // SQLite's own default
}

std::uint64_t Checkpointer::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

int Checkpointer::on_commit(void* self_pointer, sqlite3* db, const char* schema, int pages) noexcept {
  auto* self = static_cast<Checkpointer*>(self_pointer);
  if (pages >= kLimit) {
    // What the thread has not copied yet is copied here; the writer's next
    // transaction can then start the WAL over.
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    self->woken_at_ = 0;
    self->pages_ = 0;
    return SQLITE_OK;
  }
  if (pages < self->woken_at_) self->woken_at_ = 0;  // the WAL started over
  self->pages_ = pages;
  if (pages - self->woken_at_ >= kStep) {
    self->woken_at_ = pages;
    self->wake(true);
  }
  return SQLITE_OK;
}

void Checkpointer::catch_up() {
  if (pages_ <= woken_at_) return;
  woken_at_ = pages_;
  wake(false);
}

void Checkpointer::wake(bool start) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (!start && !thread_.joinable()) return;
  due_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
      // No thread: the writer's own checkpoint at the limit keeps the WAL bounded.
      return;
    }
  }
  changed_.notify_one();
}

void Checkpointer::run() noexcept {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log::event(log::Level::Debug, kTarget, "no checkpoint connection: the writer checkpoints at its limit",
               {{"error", std::string_view(db != nullptr ? sqlite3_errmsg(db) : "out of memory")}});
    sqlite3_close(db);
    db = nullptr;
  }
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return due_ || stopping_; });
    if (stopping_) break;
    due_ = false;
    if (db == nullptr) continue;
    lock.unlock();
    int frames = 0;
    int copied = 0;
    // Busy means the writer is checkpointing at its limit; the next wake-up
    // tries again. Any other failure leaves the WAL to the writer as well.
    const int result = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    lock.lock();
    if (result == SQLITE_OK && copied > 0) ++runs_;
  }
  lock.unlock();
  // The writer is still open, so this close neither checkpoints nor removes the WAL.
  sqlite3_close(db);
}

}  // namespace tolm::index
