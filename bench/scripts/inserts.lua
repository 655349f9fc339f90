-- The floor: the same 1,000,000 characters appended to a table, then written.
local t = {}
for i = 1, 1000000 do
  if i % 100 ~= 0 then t[#t + 1] = "x" else t[#t + 1] = "\n" end
end
local f = assert(io.open(os.getenv("BENCH_OUT"), "w"))
f:write(table.concat(t))
f:close()
