-- 20 passes over 10,000 lines with string functions: search, length, substring.
local function run()
  local lines, n = {}, 0
  for i = 0, 9999 do
    lines[i] = string.format("line %d of the buffer: some words to look at", i)
  end
  for pass = 1, 20 do
    for i = 0, 9999 do
      local l = lines[i]
      if string.find(l, "77", 1, true) then n = n + 1 end
      n = n + #string.sub(l, 6, 9)
      if string.sub(l, 1, 4) == "line" then n = n + 1 end
    end
  end
  return n
end
print(run())
