-- The occurrences query over two days from a moment in the hour after `now` (the first argument),
-- drawn anew for every request, as polls ask while the clock moves on: no two requests need
-- share a range, so nothing kept per range can answer them.
local now = 0

function init(args)
    now = tonumber(args[1])
    math.randomseed(now + tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 1000)
end

function request()
    local from = now + math.random(0, 3599)
    return wrk.format("GET", string.format("/apps/fa/tavlo-v4/occurrences.json?from=%d&to=%d", from,
                                           from + 2 * 86400 - 3600 - 600))
end
