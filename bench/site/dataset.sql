-- The benchmark's articles: 50 stored today with 2-6 KB texts full of characters that need
-- escaping, and 100,000 older ones spread over the last two years. Replaces the table's rows.
truncate articles restart identity;

insert into articles (title, content, slug, original_url, source_id, created_at)
select 'Vijest dana br. ' || g || ': "Građani" & <vijećnici> o budžetu',
       repeat(E'Vijeće je u četvrtak usvojilo izmjene budžeta & plana "razvoja" za 2027. godinu; '
              'opozicija tvrdi da su <troškovi> precijenjeni, a resorno ministarstvo najavljuje '
              'javnu raspravu u svim općinama.\n', 10 + (g * 7) % 21),  -- 199 bytes a line: 2.0 to 6.0 KB
       'vijest-dana',
       'https://www.klix.ba/vijesti/bih/vijest-' || g,
       1 + g % 2,
       date_trunc('day', now()) + (now() - date_trunc('day', now())) * g / 51
  from generate_series(1, 50) as g;

insert into articles (title, content, slug, original_url, source_id, created_at)
select 'Arhivska vijest br. ' || g,
       repeat(E'Stanovnici naselja su se okupili ispred zgrade općine & zatražili "hitno" '
              'rješenje problema s vodosnabdijevanjem.\n', 4 + (g % 11)),
       'vijest-dana',
       'https://starenovine.ba/arhiva/' || g,
       1 + g % 2,
       date_trunc('day', now()) - interval '1 minute' - g * interval '10 minutes 30 seconds'
  from generate_series(1, 100000) as g;

analyze articles;
