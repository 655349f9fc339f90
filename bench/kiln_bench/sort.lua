-- Fill a 100,000-element integer array from a random sequence and sort it.
local function run()
  local a, x = {}, 12345
  for i = 1, 100000 do
    x = (x * 1103 + 12345) % 65536
    a[i] = x
  end
  table.sort(a, function(p, q) return p < q end)
  return a[1] + a[50001] + a[100000]
end
print(run())
