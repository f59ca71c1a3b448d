#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace http {

class Connection;

// The live connections of a server, so that stopping it can close them. Once stopped, the
// registry calls `onEmpty` (once) when the last connection is gone.
class ConnectionRegistry {
 public:
  using Entry = std::list<std::weak_ptr<Connection>>::iterator;

  explicit ConnectionRegistry(std::function<void()> onEmpty) : onEmpty_(std::move(onEmpty)) {}

  // Empty when the server is stopping and the connection is to be dropped.
  std::optional<Entry> Add(const std::shared_ptr<Connection>& connection);
  void Remove(Entry entry);
  void StopAll();
  // After serving ended: no more calls of `onEmpty`.
  void Detach();

 private:
  void NotifyIfEmpty();  // with mutex_ held

  std::mutex mutex_;
  std::list<std::weak_ptr<Connection>> connections_;
  bool stopping_ = false;
  std::function<void()> onEmpty_;
};

}  // namespace http
