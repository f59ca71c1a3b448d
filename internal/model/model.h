#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "html/types.h"

namespace model {

// An article as the pages show it: seven fields from its row, two worked out when it is read.
// The templates refer to the fields by these names.
struct DisplayArticle {
  int64_t ID = 0;
  std::string Title;
  html::Markup Content;
  std::string Slug;
  std::string OriginalUrl;
  int64_t SourceId = 0;
  html::Time CreatedAt;
  std::string FormatedCreatedAt;
  std::string SourceName;
};

inline constexpr int64_t KlixSource = 1;

// The display name of a news source.
std::string SourceName(int64_t sourceId);

// How long ago an article was stored: minutes under an hour (negative for the future), hours up
// to a day, and after that the date and time, written in CreatedAt's own offset.
std::string AgeLabel(const html::Time& createdAt,
                     std::chrono::sys_time<std::chrono::nanoseconds> now);

}  // namespace model
