-- Fill a 1,000,000-element integer array and sum it, five times.
local function run()
  local a, s = {}, 0
  for k = 0, 4 do
    for i = 0, 999999 do a[i] = i + k end
    for i = 0, 999999 do s = s + a[i] end
  end
  return s % 4294967296 >= 2147483648 and s % 4294967296 - 4294967296 or s % 4294967296
end
print(run())
