/*
 * Tracks connections through weak pointers, so the list keeps none of them alive. Add and StopAll
 * take the same mutex, so a connection is either listed before the stop or refused after it.
 */
#include "http/internal/connection_registry.h"

#include <vector>

#include "http/internal/connection.h"

namespace http {

std::optional<ConnectionRegistry::Entry> ConnectionRegistry::Add(
    const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  if (stopping_) return std::nullopt;
  return connections_.insert(connections_.end(), connection);
}

void ConnectionRegistry::Remove(Entry entry) {
  std::lock_guard lock(mutex_);
  connections_.erase(entry);
  NotifyIfEmpty();
}

void ConnectionRegistry::StopAll() {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& weak : connections_) {
      // lock() yields null for a connection already being destroyed, which has nothing left to
      // stop.
      if (auto connection = weak.lock()) live.push_back(std::move(connection));
    }
    NotifyIfEmpty();
  }
  // Outside the lock: dropping the last reference removes the connection from the registry.
  for (const auto& connection : live) connection->Stop();
}

void ConnectionRegistry::Detach() {
  std::lock_guard lock(mutex_);
  onEmpty_ = nullptr;
}

void ConnectionRegistry::NotifyIfEmpty() {
  // Runs with mutex_ held, so the callback must not call back into the registry. Clearing onEmpty_
  // first prevents a second call.
  if (stopping_ && connections_.empty() && onEmpty_) std::exchange(onEmpty_, nullptr)();
}

}  // namespace http
