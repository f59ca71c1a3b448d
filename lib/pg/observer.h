#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "pg/statement.h"

namespace pg {

enum class StatementOutcome { kOk, kError, kTimeout };
enum class ConnectOutcome { kOk, kError, kTimeout };
// What a connection slot of the pool is doing: opening a connection, or holding one that has
// statements in flight (busy) or none (idle).
enum class ConnectionState { kOpening, kIdle, kBusy };
// Why a statement was sent again: its connection was found dropped, the server had forgotten
// or replanned the prepared statement, a hot standby cancelled it, it showed a transaction
// pooler (from then on statements go unnamed), or it was stuck behind a stalled statement and
// a copy went to another connection.
enum class ResendReason { kDropped, kReprepare, kRecoveryConflict, kPooler, kStalled };

// Told what a pool does, for counting it (PoolOptions::observer). Called from the pool's
// threads, some with a lock of the pool held: an observer only counts, at once, without locks.
class Observer {
 public:
  virtual ~Observer() = default;

  // A statement's run ended for every request waiting on it: `waiters` requests asked for it
  // (those that gave up included); `ran` is the time from its first send to its last row, none
  // when it was never sent. It timed out when every waiter gave up.
  virtual void StatementEnded(const Statement& statement, StatementOutcome outcome,
                              std::size_t waiters, std::optional<std::chrono::nanoseconds> ran) = 0;
  // Opening a connection (connect and login) ended.
  virtual void Connected(ConnectOutcome outcome) = 0;
  // A connection slot moved between states; none is a slot taken (`from`) or let go (`to`).
  virtual void ConnectionMoved(std::optional<ConnectionState> from,
                               std::optional<ConnectionState> to) = 0;
  virtual void Resent(ResendReason reason) = 0;
};

}  // namespace pg
