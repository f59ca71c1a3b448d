-- The role pelmora with the password in PGPASSWORD, and the database ziredizazo it owns; run by a
-- superuser on the database postgres. Safe to run again. The password comes from the environment
-- so that it never shows on a command line.
\getenv pw PGPASSWORD
select 'create role pelmora login' where not exists (select from pg_roles where rolname = 'pelmora')
\gexec
alter role pelmora password :'pw';
select 'create database ziredizazo owner pelmora encoding ''UTF8'' template template0'
 where not exists (select from pg_database where datname = 'ziredizazo')
\gexec
