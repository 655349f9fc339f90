-- Sort 50,000 strings held in an array.
local function run()
  local a, x = {}, 777
  for i = 1, 50000 do
    x = (x * 1103 + 12345) % 65536
    a[i] = string.format("key%d", x)
  end
  table.sort(a, function(p, q) return p < q end)
  return #a[1] + #a[50000]
end
print(run())
