#include "pg/internal/pipeline.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <string_view>

#include "pg/internal/lane.h"
#include "pg/internal/report.h"

namespace pg {
namespace {

namespace asio = boost::asio;
using Wait = asio::posix::descriptor_base::wait_type;

constexpr Statement kIsoDates{.name = {}, .sql = "SET DateStyle = ISO"};

// SQLSTATEs after which the statement is sent again, a prepared one prepared again first.
constexpr std::string_view kUnknownStatement = "26000";  // e.g. after DISCARD ALL
constexpr std::string_view kPlanChanged = "0A000";       // a column's type changed
constexpr std::string_view kStatementExists = "42P05";   // prepared on another client's session
// A hot standby cancels a statement that conflicts with the recovery it replays: the server only
// reads, so the statement is sent again.
constexpr std::string_view kRecoveryConflict = "40001";

std::string sqlStateOf(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return state ? state : "";
}

}  // namespace

Pipeline::Pipeline(std::weak_ptr<Lane> lane, std::unique_ptr<Connection> connection,
                   asio::posix::stream_descriptor socket, Lease lease)
    : lane_(std::move(lane)),
      connection_(std::move(connection)),
      socket_(std::move(socket)),
      lease_(std::move(lease)) {
  lease_.Enter(ConnectionState::kIdle);
}

void Pipeline::Start(Settled& done) {
  // Timestamps are parsed from their ISO text. The setting goes first, answered to nobody.
  if (!connection_->NeedsIsoDates()) return;
  auto setting = std::make_unique<Request>();
  setting->statement = kIsoDates;
  Send(std::move(setting), done);
}

void Pipeline::Send(std::unique_ptr<Request> request, Settled& done) {
  // Not heard from since it went idle, the connection may have been dropped meanwhile.
  request->retryable = !heardSinceIdle_;
  MarkSent(*request);
  lease_.Enter(ConnectionState::kBusy);
  const auto sent = connection_->Send(request->statement, request->params);
  request->prepares = sent && *sent;
  if (inFlight_.empty()) progressAt_ = Clock::now();
  InFlight& statement = inFlight_.emplace_back();
  statement.request = std::move(request);
  statement.parsed = !(sent && *sent);
  if (!sent) return Break(sent.error(), done);
  Flush(done);
  WatchReadable();
}

void Pipeline::Flush(Settled& done) {
  if (writing_ || Closed()) return;
  const auto flushed = connection_->Flush();
  if (!flushed) return Break(flushed.error(), done);
  if (!*flushed) WatchWritable();
}

void Pipeline::WatchReadable() {
  if (reading_ || Closed()) return;
  reading_ = true;
  socket_.async_wait(Wait::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
    self->OnSocket(true, ec);
  });
}

void Pipeline::WatchWritable() {
  if (writing_ || Closed()) return;
  writing_ = true;
  socket_.async_wait(Wait::wait_write, [self = shared_from_this()](boost::system::error_code ec) {
    self->OnSocket(false, ec);
  });
}

void Pipeline::OnSocket(bool readable, const boost::system::error_code& failure) {
  const auto lane = lane_.lock();
  if (!lane) return;
  lane->Change([&](Settled& done) {
    (readable ? reading_ : writing_) = false;
    if (Closed()) return;
    if (failure) return Break(Error{failure.message()}, done);
    if (readable) {
      if (const auto consumed = connection_->ConsumeInput(); !consumed) {
        return Break(consumed.error(), done);
      }
      ReadResults(done);
    } else {
      Flush(done);
    }
    if (!inFlight_.empty()) WatchReadable();
  });
}

void Pipeline::ReadResults(Settled& done) {
  bool commandEnded = false;
  while (!Closed() && !inFlight_.empty() && !connection_->Busy()) {
    pg_result* raw = connection_->NextResult();
    heardSinceIdle_ = true;
    if (!raw) {
      // One command's results end with a null; two in a row would mean libpq has nothing more
      // queued than what was sent, and this loop would never end.
      if (commandEnded) return Break(Error{"lost track of the statements in flight"}, done);
      commandEnded = true;
      continue;
    }
    commandEnded = false;
    if (PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
      PQclear(raw);
      Finish(done);
    } else {
      Take(raw, inFlight_.front());
    }
  }
  if (!Closed() && connection_->Broken()) Break(connection_->LastError(), done);
}

void Pipeline::Take(pg_result* raw, InFlight& statement) {
  Result result(raw);
  const bool parse = !statement.parsed;
  statement.parsed = true;
  switch (PQresultStatus(raw)) {
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
      if (!parse) statement.rows.emplace(std::move(result));
      return;
    case PGRES_PIPELINE_ABORTED:  // after the failure already taken
      return;
    default:
      if (parse) connection_->Forget(statement.request->statement.name);
      if (statement.failure) return;
      if (const std::string message = WithoutTrailingLineFeeds(PQresultErrorMessage(raw));
          !message.empty()) {
        statement.failure = Error{message};
      } else {
        statement.failure =
            Error{fmt::format("unexpected result: {}", PQresStatus(PQresultStatus(raw)))};
      }
      statement.sqlState = sqlStateOf(raw);
  }
}

Pipeline::Fate Pipeline::FateOf(InFlight& statement, bool connectionLost) {
  Request& request = *statement.request;
  if (connectionLost) {
    // Sent on a connection that was dropped while idle (whatever it said as it went): it never
    // ran.
    return request.retryable && request.MayResend(ResendReason::kDropped) ? Fate::kRequeue
                                                                          : Fate::kSettle;
  }
  const std::string_view state = statement.sqlState;
  if (state == kRecoveryConflict) {
    return request.MayResend(ResendReason::kRecoveryConflict) ? Fate::kResendHere : Fate::kSettle;
  }
  if (request.statement.name.empty()) return Fate::kSettle;
  if (state == kStatementExists || (state == kUnknownStatement && request.prepares)) {
    // Prepared a moment ago and already unknown, or known before this connection prepared it:
    // the statements land on other server sessions, as behind a transaction pooler.
    if (!request.MayResend(ResendReason::kPooler)) return Fate::kSettle;
    connection_->StopNamingStatements();
  } else if (state == kUnknownStatement || state == kPlanChanged) {
    if (!request.MayResend(ResendReason::kReprepare)) return Fate::kSettle;
    if (state == kUnknownStatement) {
      connection_->Forget(request.statement.name);
    } else {
      connection_->Rename(request.statement.name);
    }
  } else {
    return Fate::kSettle;
  }
  return Fate::kResendHere;
}

void Pipeline::Finish(Settled& done) {
  InFlight statement = std::move(inFlight_.front());
  inFlight_.pop_front();
  progressAt_ = Clock::now();
  if (inFlight_.empty()) heardSinceIdle_ = false;
  if (inFlight_.empty()) lease_.Enter(ConnectionState::kIdle);
  Request& request = *statement.request;
  if (request.waiters.empty()) {
    // Answered to nobody: the connection's own set-up, a statement every waiter gave up on, or
    // one whose waiters went to a copy, which its rows still answer should they come first.
    if (statement.failure && request.id == 0) return Break(*statement.failure, done);
    if (statement.rows && request.answersFor != 0) {
      done.answers.emplace_back(request.answersFor, std::move(*statement.rows));
    }
  } else if (!statement.failure) {
    Settle(request,
           statement.rows ? Outcome(*statement.rows) : std::unexpected(connection_->LastError()),
           done);
  } else if (FateOf(statement, false) == Fate::kResendHere) {
    Send(std::move(statement.request), done);
  } else {
    Settle(request, std::unexpected(*statement.failure), done);
  }
}

Request* Pipeline::InFlightRequest(std::uint64_t id) {
  const auto found = std::ranges::find_if(
      inFlight_, [id](const InFlight& statement) { return statement.request->id == id; });
  return found == inFlight_.end() ? nullptr : found->request.get();
}

void Pipeline::ForEachAwaited(const std::function<void(Request&)>& visit) {
  for (InFlight& statement : inFlight_) {
    if (!statement.request->waiters.empty()) visit(*statement.request);
  }
}

bool Pipeline::Carries(const std::string& sharedKey) const {
  return std::ranges::any_of(inFlight_, [&](const InFlight& statement) {
    return !statement.request->waiters.empty() && statement.request->sharedKey == sharedKey;
  });
}

void Pipeline::Drain() {
  if (state_ == State::kOpen) state_ = State::kDraining;
}

void Pipeline::CloseIfDrained(const std::function<bool(std::uint64_t)>& copyAwaited) {
  if (state_ != State::kDraining) return;
  const bool awaited = std::ranges::any_of(inFlight_, [&](const InFlight& statement) {
    const Request& request = *statement.request;
    return !request.waiters.empty() || (request.answersFor != 0 && copyAwaited(request.answersFor));
  });
  if (awaited) return;
  Settled nothing;
  Break(Error{}, nothing);
}

std::optional<Clock::time_point> Pipeline::IdleSince() const {
  if (!inFlight_.empty()) return std::nullopt;
  return progressAt_;
}

bool Pipeline::Stalled(Clock::time_point now, Clock::duration limit) const {
  return state_ == State::kOpen && !inFlight_.empty() && now - progressAt_ >= limit;
}

std::vector<std::unique_ptr<Request>> Pipeline::Hedge() {
  std::vector<std::unique_ptr<Request>> copies;
  // The stalled statement itself stays: it may only be slow, and its deadline bounds it.
  for (std::size_t i = 1; i < inFlight_.size(); ++i) {
    Request& original = *inFlight_[i].request;
    if (original.waiters.empty() || !original.statement.shared ||
        !original.MayResend(ResendReason::kStalled)) {
      continue;
    }
    auto copy = std::make_unique<Request>();
    copy->id = NextRequestId();
    copy->statement = original.statement;
    copy->params = original.params;
    copy->sharedKey = original.sharedKey;
    copy->waiters.swap(original.waiters);
    copy->hedge = true;
    copy->resent = original.resent;
    copy->observer = original.observer;
    original.expiresAt = Clock::time_point::max();
    original.answersFor = copy->id;
    copies.push_back(std::move(copy));
  }
  Drain();
  return copies;
}

void Pipeline::WatchForStall(Clock::duration limit) {
  if (state_ != State::kOpen || inFlight_.empty() || stallWatch_) return;
  // One alarm at a time, moved on only when it rings: a busy connection costs a wake-up per
  // limit, not one per statement.
  stallWatch_ = std::make_unique<Alarm>(
      progressAt_ + limit,
      [executor = socket_.get_executor(), lane = lane_, self = weak_from_this()] {
        asio::post(executor, [lane, self] {
          const auto locked = lane.lock();
          if (!locked) return;
          locked->Change([&](Settled&) {
            if (const auto pipeline = self.lock()) pipeline->stallWatch_.reset();
          });
        });
      });
}

void Pipeline::Probe(Settled& done) {
  // A server ending a session sends why and then closes: the first read may take the reason
  // only, the second finds the end.
  for (int read = 0; read < 2 && !Closed() && inFlight_.empty(); ++read) {
    if (const auto consumed = connection_->ConsumeInput(); !consumed) {
      Break(consumed.error(), done);
    } else if (connection_->Broken()) {
      Break(connection_->LastError(), done);
    }
  }
  lost_ = false;  // found by looking, not by a statement: nothing more to look for
}

void Pipeline::Break(const Error& error, Settled& done) {
  if (Closed()) return;
  state_ = State::kClosed;
  lost_ = !error.message.empty();
  for (InFlight& statement : inFlight_) {
    Request& request = *statement.request;
    if (request.waiters.empty()) continue;
    if (FateOf(statement, true) == Fate::kRequeue) {
      done.again.push_back(std::move(statement.request));
    } else {
      Settle(request, std::unexpected(statement.failure ? *statement.failure : error), done);
    }
  }
  inFlight_.clear();
  stallWatch_.reset();
  // Ends the waits on the socket; their handlers find the pipeline closed.
  boost::system::error_code ignored;
  socket_.close(ignored);
  connection_.reset();
  const Lease released = std::move(lease_);
}

}  // namespace pg
