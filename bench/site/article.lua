-- Article pages chosen at random over the whole data set: ids 1..ARTICLES (100050 unless set),
-- one slug for all. Each wrk thread draws its own sequence.
local articles = tonumber(os.getenv("ARTICLES") or "100050")
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("seed", threads)
end

function init(args)
  math.randomseed(os.time() * 1000 + seed)
end

function request()
  return wrk.format("GET", "/" .. math.random(1, articles) .. "/vijest-dana")
end
