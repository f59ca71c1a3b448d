#pragma once

#include <expected>

#include "html/template_set.h"
#include "pg/pool.h"

namespace server {

// What the pages are made from: the template set (or why there is none) and the database pool.
// Built once before serving; the handlers only read it, from every thread.
struct Site {
  std::expected<html::TemplateSet, tmpl::Error> templates;
  pg::Pool& pool;
};

}  // namespace server
