-- Fill a 1000 x 1000 integer array and walk it by columns, twice.
local function run()
  local a, s = {}, 0
  for i = 0, 999 do a[i] = {} end
  for k = 0, 1 do
    for i = 0, 999 do
      local row = a[i]
      for j = 0, 999 do row[j] = i + j + k end
    end
    for j = 0, 999 do
      for i = 0, 999 do s = s + a[i][j] end
    end
  end
  return s
end
print(run())
