#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "template/types.h"

namespace model {

// An article as the pages show it: seven fields from its row, two worked out when it is read.
// The templates refer to the fields by these names, so they keep them.
// NOLINTBEGIN(readability-identifier-naming)
struct DisplayArticle {
  int64_t ID = 0;
  std::string Title;
  tmpl::Markup Content;
  std::string Slug;
  std::string OriginalUrl;
  int64_t SourceId = 0;
  tmpl::Time CreatedAt;
  std::string FormatedCreatedAt;
  std::string SourceName;
  // The article's text without markup, for the page's description; only the article page
  // fills it in, worked out when the page first reads it.
  tmpl::Text Description;
};
// NOLINTEND(readability-identifier-naming)

// The source id of the source named "klix"; the name the rest of the system knows it by.
inline constexpr int64_t KlixSource = 1;  // NOLINT(readability-identifier-naming)

// The start of the text of sanitized markup: tags left out (those that part words, as blocks and
// breaks do, leave a space), the references it writes decoded, runs of white space closed up to
// one space. Past `limit` bytes it is cut after the last whole word within them and given an
// ellipsis; empty when not even the first word fits.
std::string Description(std::string_view markup, std::size_t limit = 157);

// The description of `content`, worked out when first read: reading it makes the content too,
// unless something read that first.
tmpl::Text DeferredDescription(tmpl::Markup content);

// The display name of a news source.
std::string SourceName(int64_t sourceId);

// How long ago an article was stored: minutes under an hour (negative for the future), hours up
// to a day, and after that the date and time, written in CreatedAt's own offset.
std::string AgeLabel(const tmpl::Time& createdAt,
                     std::chrono::sys_time<std::chrono::nanoseconds> now);

}  // namespace model
