-- Article pages chosen at random over the whole data set (ids 1..100050, one slug for all).
math.randomseed(os.time())
request = function()
  return wrk.format("GET", "/" .. math.random(1, 100050) .. "/vijest-dana")
end
