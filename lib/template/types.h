#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tmpl {

// A string as it is given, or worked out when first read: once, whichever copy and thread reads
// it first, so that work a page never reads is not done.
class Text {
 public:
  Text() = default;
  explicit Text(std::string text) : text_(std::move(text)) {}
  // A string that `work` (returning a std::string) makes on the first read; it holds what it
  // reads until then.
  template <std::invocable Work>
  static Text Deferred(Work work) {
    Text t;
    t.deferred_ = std::make_shared<DeferralOf<Work>>(std::move(work));
    return t;
  }

  const std::string& Str() const {
    if (!deferred_) return text_;
    Deferral& d = *deferred_;
    // Not std::call_once: glibc's pthread_once makes a futex call after every first run, one
    // system call per value.
    if (!d.made.load(std::memory_order_acquire)) {
      std::lock_guard lock(d.making);
      if (!d.made.load(std::memory_order_relaxed)) {
        d.text = d.Make();
        d.made.store(true, std::memory_order_release);
      }
    }
    return d.text;
  }
  // The string, moved out when this holds it itself rather than shares it.
  std::string Take() && { return deferred_ ? Str() : std::move(text_); }
  bool operator==(const Text& other) const { return Str() == other.Str(); }

 private:
  struct Deferral {
    virtual ~Deferral() = default;
    virtual std::string Make() = 0;
    std::mutex making;
    std::atomic<bool> made = false;
    std::string text;
  };
  template <typename Work>
  struct DeferralOf final : Deferral {
    explicit DeferralOf(Work w) : work(std::move(w)) {}
    std::string Make() override { return work(); }
    Work work;
  };

  std::string text_;
  std::shared_ptr<Deferral> deferred_;
};

// Markup the engine inserts unescaped in text context (and escapes everywhere else). Only code
// that vouches for the markup makes one.
class Markup {
 public:
  using Maker = Markup (*)(std::string_view source);

  Markup() = default;
  explicit Markup(std::string html) : html_(std::move(html)) {}
  // Markup that `make` builds from `source` when it is first read (see Text::Deferred). `owner`
  // keeps the text `source` views alive, so it need not be copied.
  static Markup Deferred(std::shared_ptr<const void> owner, std::string_view source, Maker make) {
    Markup m;
    m.html_ = Text::Deferred(
        [owner = std::move(owner), source, make] { return std::move(make(source).html_).Take(); });
    return m;
  }

  const std::string& Str() const { return html_.Str(); }
  bool operator==(const Markup& other) const { return Str() == other.Str(); }

 private:
  Text html_;
};

// Where a time's wall clock is read, as Go's *time.Location: UTC, the process's zone (Local), or
// a zone fixed at an offset and without a name, as a database driver makes one for a column with
// zone. Prints as its name: "UTC", the process's zone as TZ names it ("Local" for /etc/localtime),
// and nothing for a fixed zone.
struct Location {
  enum class Kind : std::uint8_t { kUtc, kLocal, kFixed };
  Kind kind = Kind::kUtc;
  std::chrono::seconds offset{0};  // of a fixed zone
  bool operator==(const Location&) const = default;
};

// A point in time together with the UTC offset its wall-clock reading is shown in and the kind
// of location that offset comes from. A time in the process's zone has its `zone` abbreviation
// (NUL-padded, as Local gives it: "CET"), so date arithmetic on it follows that zone's rules and
// layouts name it; a time in UTC is at offset 0 and named "UTC"; one in a fixed zone is named by
// its offset.
struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  std::chrono::seconds offset{0};
  std::array<char, 7> zone{};  // with `location`, the size of the instant
  Location::Kind location = Location::Kind::kUtc;
  bool operator==(const Time&) const = default;
};

// A span of time, as Go's time.Duration: prints as "1h2m3.5s", compares and formats with %d as
// its nanoseconds.
struct Duration {
  std::int64_t nanoseconds = 0;
  bool operator==(const Duration&) const = default;
};

// A month of the year, 1 (January) to 12: prints as its English name, compares and formats as
// its number.
struct Month {
  int number = 1;
  bool operator==(const Month&) const = default;
};

// A day of the week, 0 (Sunday) to 6: prints as its English name, compares and formats as its
// number.
struct Weekday {
  int number = 0;
  bool operator==(const Weekday&) const = default;
};

}  // namespace tmpl
