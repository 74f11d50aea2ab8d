-- The demo database: one table of documents whose bodies sit at and across
-- the sizes where long-value reads go wrong (32767 bytes, a few hundred KB),
-- plus a NULL, an empty text and a BLOB with a zero byte inside.
--
-- The long BLOBs repeat a cycle of 251 distinct characters, code points 1 to
-- 251 (375 bytes in UTF-8), the 65535-byte text a cycle of the 95 printable
-- ASCII characters: periods that divide none of 4096, 32766 or 32767, so a
-- lost, doubled or shifted byte shows.
drop table if exists documents;
create table documents(
  id integer primary key,
  name text not null unique,
  body blob
);

create temp table cycle(name text primary key, chars text);
insert into temp.cycle
  with recursive c(i, s) as (
    select 1, char(1)
    union all select i + 1, s || char(i + 1) from c where i < 251)
  select 'binary', s from c where i = 251;
-- Printable ASCII, 95 characters, for a text body of an exact byte length.
insert into temp.cycle
  with recursive c(i, s) as (
    select 32, char(32)
    union all select i + 1, s || char(i + 1) from c where i < 126)
  select 'ascii', s from c where i = 126;

-- n bytes of a cycle: hex(zeroblob(k)) is k times '00', each replaced by the
-- cycle, then cut as a BLOB so that n counts bytes, not characters.
create temp view binary_cycle as
  select chars, length(cast(chars as blob)) as bytes
  from temp.cycle where name = 'binary';

insert into documents(id, name, body) values
  (1, 'greeting', 'Hello, lobFetch! Grüße — 日本語');

insert into documents(id, name, body)
  select 2, 'exact-32767',
         substr(cast(replace(hex(zeroblob(32767 / bytes + 1)), '00', chars)
                     as blob), 1, 32767)
  from temp.binary_cycle;

insert into documents(id, name, body)
  select 3, 'exact-32768',
         substr(cast(replace(hex(zeroblob(32768 / bytes + 1)), '00', chars)
                     as blob), 1, 32768)
  from temp.binary_cycle;

insert into documents(id, name, body)
  select 4, 'text-65535',
         substr(replace(hex(zeroblob(65535 / 95 + 1)), '00', chars), 1, 65535)
  from temp.cycle where name = 'ascii';

insert into documents(id, name, body)
  select 5, 'large-300000',
         substr(cast(replace(hex(zeroblob(300000 / bytes + 1)), '00', chars)
                     as blob), 1, 300000)
  from temp.binary_cycle;

insert into documents(id, name, body) values
  (6, 'null', NULL),
  (7, 'empty', ''),
  (8, 'zero-inside', X'48656C6C6F00576F726C6421');
