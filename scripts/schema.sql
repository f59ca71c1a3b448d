-- The articles table as the program that gathers articles keeps it; created here for local use only.
create table if not exists articles (
  id           bigserial primary key,
  title        text,
  content      text,
  slug         text,
  original_url text,
  source_id    bigint,
  created_at   timestamptz default now()
);
create index if not exists articles_created_at on articles (created_at);
